#pragma once

#include "fonts/QvxFontResolver.h"
#include "fonts/QvxFontSources.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fonts/FixedAdvanceTypeface.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxTextView.h"
#include "text/document/QvxViewDocument.h"

// A text view over the fixed-advance font "Fixed" at 20 pixels: characters 200 twips
// wide, lines 400 twips high. Derived fixtures shape the view SetUp made (m_view) or
// make more through NewView.
class TextViewFixture : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_library = new FixedAdvanceFontLib;
        m_library->Add("Fixed");
        m_sources = new QvxFontSources(nullptr);
        m_sources->SetSources(m_library, nullptr, nullptr, nullptr);
        m_resolver = new QvxFontResolver(nullptr, m_sources);
        m_pool = new QvxFormatPool(VMemory::GlobalHeap, false);
        m_view = NewView();
    }
    void TearDown() override
    {
        ReleaseTextObjects();
        KernelTest::TearDown();
    }
    // Releases the view and what it was made from; a fixture that holds more releases
    // it after this and before the kernel goes.
    void ReleaseTextObjects()
    {
        if (m_view)
            m_view->Release();
        if (m_pool)
            m_pool->Release();
        if (m_resolver)
            m_resolver->Release();
        if (m_sources)
            m_sources->Release();
        if (m_library)
            m_library->Release();
        m_view = nullptr;
        m_pool = nullptr;
        m_resolver = nullptr;
        m_sources = nullptr;
        m_library = nullptr;
    }
    // A view whose default format is "Fixed" at 400 twips; one reference, for the caller.
    virtual QvxTextView* NewView()
    {
        QvxTextView* view = new QvxTextView(m_pool, m_resolver, nullptr);
        QvxCharFormat base(VMemory::GlobalHeap);
        base.InitDefaults();
        base.SetFontName("Fixed");
        base.SetFontSizeTwips(400);
        view->GetDocument()->SetDefaultCharFormat(base);
        return view;
    }

    FixedAdvanceFontLib* m_library = nullptr;
    QvxFontSources* m_sources = nullptr;
    QvxFontResolver* m_resolver = nullptr;
    QvxFormatPool* m_pool = nullptr;
    QvxTextView* m_view = nullptr;
};
