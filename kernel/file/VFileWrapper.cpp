/*
 * Keeps the wrapper's single reference balanced through construction, replacement and destruction.
 */
#include "kernel/file/VFileWrapper.h"

VFileWrapper::VFileWrapper(VFile* file) : m_file(file)
{
    if (m_file)
        m_file->AddRef();
}

VFileWrapper::~VFileWrapper()
{
    if (m_file)
        m_file->Release();
}

void VFileWrapper::SetWrappedFile(VFile* file)
{
    // Counted before the old file is released, so passing the file already held cannot destroy it.
    if (file)
        file->AddRef();
    VFile* old = m_file;
    m_file = file;
    if (old)
        old->Release();
}
