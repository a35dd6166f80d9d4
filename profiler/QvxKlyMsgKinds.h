#pragma once

#include <cstdint>

#include "kernel/text/VString.h"
#include "profiler/QvxKlyFrameRecord.h"
#include "profiler/QvxKlyMsg.h"
#include "profiler/QvxKlyServerState.h"

// The message kinds of the profiler protocol, each a QvxKlyMsg with its body. Bodies are
// written and read with the message's own version; the fields that a version decides
// are noted beside them. A boolean is one byte (read as true when not 0), a text a u32
// byte length and UTF-8 bytes, a byte block a u32 length and the bytes, and a stream
// block a byte block holding the whole content of a byte stream (its own length first).

// Kind 1: no body. The connection sends one after a second without traffic.
class QvxKlyHeartbeatMsg : public QvxKlyMsg
{
public:
    QvxKlyHeartbeatMsg() : QvxKlyMsg(kKlyMsgHeartbeat) {}
    const char* GetTitle() const override { return "Heartbeat"; }
};

// A message carrying one text after the header.
class QvxKlyTextMsg : public QvxKlyMsg
{
public:
    const VString& GetText() const { return m_text; }

protected:
    explicit QvxKlyTextMsg(uint8_t kind) : QvxKlyMsg(kind) {}
    void ReadBody(QvxKlyByteStream* stream) override { stream->ReadText(m_text); }
    void WriteBody(QvxKlyByteStream* stream) override { stream->WriteText(m_text); }

    VStringInOwnerHeap m_text;
};

// Kind 2: text, u32 log type, the time of day as "hh:mm:ss" (UTC), and up to version 2
// 128 words of zero.
class QvxKlyLogMsg : public QvxKlyTextMsg
{
public:
    // `seconds` since 1970 give the time of day.
    QvxKlyLogMsg(const char* text, uint32_t type, uint64_t seconds);
    QvxKlyLogMsg() : QvxKlyLogMsg("", 0, 0) {}

    bool Accept(QvxKlyMsgHandler* handler) override;
    const char* GetTitle() const override { return "Log"; }

    uint32_t GetType() const { return m_type; }
    const VString& GetTimeText() const { return m_time; }

    // The time of day of `seconds` since 1970: "%02u:%02u:%02u".
    static void FormatTime(uint64_t seconds, char out[16]);

protected:
    void ReadBody(QvxKlyByteStream* stream) override;
    void WriteBody(QvxKlyByteStream* stream) override;

private:
    uint32_t m_type;
    VStringInOwnerHeap m_time;
};

// Kind 3: the server state; handled at once on the message thread.
class QvxKlyCurrentStateMsg : public QvxKlyMsg
{
public:
    QvxKlyCurrentStateMsg() : QvxKlyMsg(kKlyMsgCurrentState) {}
    explicit QvxKlyCurrentStateMsg(const QvxKlyServerState& state) : QvxKlyMsg(kKlyMsgCurrentState), m_state(state) {}

    bool Accept(QvxKlyMsgHandler* handler) override;
    bool DeferToAppThread() override { return false; }
    const char* GetTitle() const override { return "Current state"; }

    const QvxKlyServerState& GetState() const { return m_state; }

protected:
    void ReadBody(QvxKlyByteStream* stream) override { m_state.Read(stream, GetVersion()); }
    void WriteBody(QvxKlyByteStream* stream) override { m_state.Write(stream, GetVersion()); }

private:
    QvxKlyServerState m_state;
};

// Kind 4: one frame record. A message without a record writes an empty one.
class QvxKlyFrameDataMsg : public QvxKlyMsg
{
public:
    QvxKlyFrameDataMsg() : QvxKlyMsg(kKlyMsgFrameData) {}
    // Holds a reference to the record.
    explicit QvxKlyFrameDataMsg(QvxKlyFrameRecord* record);
    ~QvxKlyFrameDataMsg() override;

    bool Accept(QvxKlyMsgHandler* handler) override;
    const char* GetTitle() const override { return "Frame data"; }

    QvxKlyFrameRecord* GetRecord() const { return m_record; }

protected:
    void ReadBody(QvxKlyByteStream* stream) override;
    void WriteBody(QvxKlyByteStream* stream) override;

private:
    QvxKlyFrameRecord* m_record = nullptr;
};

// Kinds 5 and 6: an id (u32 SWD id, or u64 source handle), the file's bytes as a byte
// block and the file name.
class QvxKlyFileMsg : public QvxKlyMsg
{
public:
    const uint8_t* GetData() const { return m_data.Data(); }
    uint32_t GetDataSize() const { return m_data.Size(); }
    const VString& GetFileName() const { return m_fileName; }

protected:
    QvxKlyFileMsg(uint8_t kind, const void* bytes, uint32_t count, const char* name);
    void ReadFile(QvxKlyByteStream* stream);
    void WriteFile(QvxKlyByteStream* stream);

    QvxKlyList<uint8_t> m_data;
    VStringInOwnerHeap m_fileName;
};

class QvxKlySwdFileMsg : public QvxKlyFileMsg
{
public:
    // Copies the bytes; when they cannot be copied the message carries none.
    QvxKlySwdFileMsg(uint32_t id, const void* bytes, uint32_t count, const char* name)
        : QvxKlyFileMsg(kKlyMsgSwdFile, bytes, count, name), m_id(id)
    {
    }
    QvxKlySwdFileMsg() : QvxKlySwdFileMsg(0, nullptr, 0, "") {}

    bool Accept(QvxKlyMsgHandler* handler) override;
    const char* GetTitle() const override { return "SWD file"; }
    uint32_t GetId() const { return m_id; }

protected:
    void ReadBody(QvxKlyByteStream* stream) override;
    void WriteBody(QvxKlyByteStream* stream) override;

private:
    uint32_t m_id;
};

class QvxKlySourceFileMsg : public QvxKlyFileMsg
{
public:
    QvxKlySourceFileMsg(uint64_t handle, const void* bytes, uint32_t count, const char* name)
        : QvxKlyFileMsg(kKlyMsgSourceFile, bytes, count, name), m_handle(handle)
    {
    }
    QvxKlySourceFileMsg() : QvxKlySourceFileMsg(0, nullptr, 0, "") {}

    bool Accept(QvxKlyMsgHandler* handler) override;
    const char* GetTitle() const override { return "Source file"; }
    uint64_t GetHandle() const { return m_handle; }

protected:
    void ReadBody(QvxKlyByteStream* stream) override;
    void WriteBody(QvxKlyByteStream* stream) override;

private:
    uint64_t m_handle;
};

// Kind 7: u32 SWD id, boolean "send the file".
class QvxKlySwdRequestMsg : public QvxKlyMsg
{
public:
    QvxKlySwdRequestMsg(uint32_t id = 0, bool sendFile = false)
        : QvxKlyMsg(kKlyMsgSwdRequest), m_id(id), m_sendFile(sendFile)
    {
    }

    bool Accept(QvxKlyMsgHandler* handler) override;
    const char* GetTitle() const override { return "SWD request"; }
    uint32_t GetId() const { return m_id; }
    bool GetSendFile() const { return m_sendFile; }

protected:
    void ReadBody(QvxKlyByteStream* stream) override;
    void WriteBody(QvxKlyByteStream* stream) override;

private:
    uint32_t m_id;
    bool m_sendFile;
};

// Kind 8: u64 source handle, boolean "send the file".
class QvxKlySourceRequestMsg : public QvxKlyMsg
{
public:
    QvxKlySourceRequestMsg(uint64_t handle = 0, bool sendFile = false)
        : QvxKlyMsg(kKlyMsgSourceRequest), m_handle(handle), m_sendFile(sendFile)
    {
    }

    bool Accept(QvxKlyMsgHandler* handler) override;
    const char* GetTitle() const override { return "Source request"; }
    uint64_t GetHandle() const { return m_handle; }
    bool GetSendFile() const { return m_sendFile; }

protected:
    void ReadBody(QvxKlyByteStream* stream) override;
    void WriteBody(QvxKlyByteStream* stream) override;

private:
    uint64_t m_handle;
    bool m_sendFile;
};

// Flag bits of "App control" that the server acts on.
enum : uint32_t
{
    kKlyAppControlPause = 1u << 2,
    kKlyAppControlToggleInstructionProfiling = 1u << 4,
    kKlyAppControlInstructionProfiling = 1u << 11,
    kKlyAppControlStateBit20 = 1u << 18,
};

// Kind 9: u32 control flags, a text, and from version 20 an i32 profile level (-1 none).
class QvxKlyAppControlMsg : public QvxKlyMsg
{
public:
    explicit QvxKlyAppControlMsg(uint32_t flags = 0) : QvxKlyMsg(kKlyMsgAppControl), m_flags(flags) {}

    bool Accept(QvxKlyMsgHandler* handler) override;
    const char* GetTitle() const override { return "App control"; }

    uint32_t GetFlags() const { return m_flags; }
    bool IsPauseRequested() const { return (m_flags & kKlyAppControlPause) != 0; }
    bool IsToggleInstructionProfiling() const { return (m_flags & kKlyAppControlToggleInstructionProfiling) != 0; }
    bool IsInstructionProfilingRequested() const { return (m_flags & kKlyAppControlInstructionProfiling) != 0; }
    bool IsStateBit20Requested() const { return (m_flags & kKlyAppControlStateBit20) != 0; }
    int32_t GetProfileLevel() const { return m_profileLevel; }
    const VString& GetText() const { return m_text; }

    void SetText(const char* text) { m_text = text; }
    void SetProfileLevel(int32_t level) { m_profileLevel = level; }

protected:
    void ReadBody(QvxKlyByteStream* stream) override;
    void WriteBody(QvxKlyByteStream* stream) override;

private:
    uint32_t m_flags;
    VStringInOwnerHeap m_text;
    int32_t m_profileLevel = -1;
};

// Kind 10: u32 port, the first name, and from version 5 a u32 value (1 when made here)
// and the second name. Broadcast while no analyzer is connected.
class QvxKlyAnnounceMsg : public QvxKlyMsg
{
public:
    QvxKlyAnnounceMsg(uint32_t port, const char* firstName, const char* secondName);
    QvxKlyAnnounceMsg() : QvxKlyAnnounceMsg(0, "", "") {}

    bool Accept(QvxKlyMsgHandler* handler) override;

    uint32_t GetPort() const { return m_port; }
    const VString& GetFirstName() const { return m_firstName; }
    const VString& GetSecondName() const { return m_secondName; }
    uint32_t GetValue() const { return m_value; }

protected:
    void ReadBody(QvxKlyByteStream* stream) override;
    void WriteBody(QvxKlyByteStream* stream) override;

private:
    uint32_t m_port;
    VStringInOwnerHeap m_firstName;
    uint32_t m_value = 1;
    VStringInOwnerHeap m_secondName;
};

// Kinds 11 and 13: one u32, the image or font id.
class QvxKlyIdRequestMsg : public QvxKlyMsg
{
public:
    uint32_t GetId() const { return m_id; }

protected:
    QvxKlyIdRequestMsg(uint8_t kind, uint32_t id) : QvxKlyMsg(kind), m_id(id) {}
    void ReadBody(QvxKlyByteStream* stream) override { m_id = stream->ReadU32(); }
    void WriteBody(QvxKlyByteStream* stream) override { stream->WriteU32(m_id); }

private:
    uint32_t m_id;
};

class QvxKlyImageRequestMsg : public QvxKlyIdRequestMsg
{
public:
    explicit QvxKlyImageRequestMsg(uint32_t id = 0) : QvxKlyIdRequestMsg(kKlyMsgImageRequest, id) {}
    bool Accept(QvxKlyMsgHandler* handler) override;
    const char* GetTitle() const override { return "Image request"; }
};

class QvxKlyFontRequestMsg : public QvxKlyIdRequestMsg
{
public:
    explicit QvxKlyFontRequestMsg(uint32_t id = 0) : QvxKlyIdRequestMsg(kKlyMsgFontRequest, id) {}
    bool Accept(QvxKlyMsgHandler* handler) override;
    const char* GetTitle() const override { return "Font request"; }
};

// An id and a byte stream carried as a stream block (kinds 12 and 14).
class QvxKlyStreamDataMsg : public QvxKlyMsg
{
public:
    uint32_t GetId() const { return m_id; }
    // The carried stream; null when it is empty.
    QvxKlyByteStream* GetData() const { return m_data; }
    // Replaces the stream (a reference is taken; null empties it).
    void SetData(QvxKlyByteStream* stream);

protected:
    QvxKlyStreamDataMsg(uint8_t kind, uint32_t id) : QvxKlyMsg(kind), m_id(id) {}
    ~QvxKlyStreamDataMsg() override;
    void ReadIdAndData(QvxKlyByteStream* stream);

    uint32_t m_id;
    QvxKlyByteStream* m_data = nullptr;
};

// Kind 12: u32 image id, the image as a stream block (its PNG file after the stream's
// length) and from version 26 a boolean flag. Below 26 a message whose flag is false
// carries a u32 0 in place of the image; reading always reads a stream block.
class QvxKlyImageDataMsg : public QvxKlyStreamDataMsg
{
public:
    explicit QvxKlyImageDataMsg(uint32_t id = 0) : QvxKlyStreamDataMsg(kKlyMsgImageData, id) {}

    bool Accept(QvxKlyMsgHandler* handler) override;
    const char* GetTitle() const override { return "Image data"; }
    bool GetFlag() const { return m_flag; }
    void SetFlag(bool flag) { m_flag = flag; }

protected:
    void ReadBody(QvxKlyByteStream* stream) override;
    void WriteBody(QvxKlyByteStream* stream) override;

private:
    bool m_flag = true;
};

// Kind 14: u32 font id and the font data as a stream block.
class QvxKlyFontDataMsg : public QvxKlyStreamDataMsg
{
public:
    explicit QvxKlyFontDataMsg(uint32_t id = 0) : QvxKlyStreamDataMsg(kKlyMsgFontData, id) {}

    bool Accept(QvxKlyMsgHandler* handler) override;
    const char* GetTitle() const override { return "Font data"; }

protected:
    void ReadBody(QvxKlyByteStream* stream) override { ReadIdAndData(stream); }
    void WriteBody(QvxKlyByteStream* stream) override
    {
        stream->WriteU32(m_id);
        stream->WriteStreamBlock(m_data);
    }
};
