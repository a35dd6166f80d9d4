#pragma once

#include <cstdint>

#include "kernel/text/VString.h"
#include "loader/movie/QvxCharacterDefinition.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/resource/QvxCacheKey.h"

class VMemoryHeap;

// What the movie data tells about its file: the name and the heap it lives in.
class QvxMovieFileInfo
{
public:
    virtual ~QvxMovieFileInfo() = default;
    // The last component of the movie's URL.
    virtual VString FileName() = 0;
    virtual VMemoryHeap* Heap() = 0;
};

// The loaded content of one movie file (type 0x8000), shared through the loader's cache
// by every binding of the same file. Its content is the load data; the movie data is the
// resource face of it and answers the timeline questions of the main movie.
class QvxMovieData : public QvxCharacterDefinition
{
public:
    enum Kind : uint32_t
    {
        kMovieFile = 1,
        kImageFile = 2,
    };

    // Without a heap, makes the child heap "MovieData \"<file name>\"" of the global heap,
    // kept apart from the parent's totals with `separateAccounting`, and ties it to the
    // load data. LoadData() is null when no memory could be had.
    QvxMovieData(const QvxCacheKey& key, uint32_t kind, const char* url, VMemoryHeap* heap, bool separateAccounting,
                 uint32_t arena);

    QvxCacheKey CacheKey() const override { return m_key; }
    uint16_t TypeCode() const override { return kQvxResourceMovieData; }
    void* ExtraInterface() override { return static_cast<QvxMovieFileInfo*>(&m_fileInfo); }
    uint32_t Version() override { return SwfVersion(); }

    uint32_t GetKind() const { return m_kind; }
    QvxMovieLoadData* LoadData() const { return m_loadData; }

    uint32_t SwfVersion() const;
    uint32_t FrameCount() const;
    uint32_t LoadedFrameCount() const;
    // 0x10 exported format, 0x01 compressed body.
    uint32_t HeaderFlags() const;
    QvxFrameTagList FrameTagList(uint32_t index) const;
    bool InitActionTagList(uint32_t index, QvxFrameTagList* out) const;
    // Frame index of a label or of a frame number given as text.
    bool FrameByLabel(const char* text, uint32_t* frame) const;
    VRefCountedPlain* StreamSound() const;
    void SetStreamSound(VRefCountedPlain* head);

protected:
    ~QvxMovieData() override;

private:
    class FileInfo : public QvxMovieFileInfo
    {
    public:
        explicit FileInfo(QvxMovieData& movie) : m_movie(movie) {}
        VString FileName() override;
        VMemoryHeap* Heap() override;

    private:
        QvxMovieData& m_movie;
    };

    QvxCacheKey m_key;
    uint32_t m_kind;
    QvxMovieLoadData* m_loadData = nullptr;
    FileInfo m_fileInfo{*this};
};

// The last path component of a URL (after the last '/' or '\').
const char* Qvx_UrlFileName(const char* url);
