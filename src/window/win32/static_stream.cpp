/*
 * Serves bytes that live elsewhere as a COM IStream that can be read, sought, copied out and
 * cloned, but refuses writes and resizing. Read, Seek and CopyTo share one position, which may lie
 * past the end; reading there yields nothing. The bytes are held as a span, so whoever supplies
 * them must keep them alive and unchanged for as long as the stream or a clone of it exists.
 */
#include "window/win32/static_stream.hpp"

#include <algorithm>

#include "window/win32/com_object.hpp"

namespace vorpel::window {
namespace {

// The runtime may read a response body on a thread of its own; each clone has
// a position of its own.
class StaticStream final : public ComObject<IStream> {
public:
    StaticStream(std::span<const std::byte> bytes, ULONGLONG position) : bytes_(bytes), position_(position) {}

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
        // The comparison comes first because the subtraction is unsigned and would wrap to a huge
        // number once a Seek had gone past the end. With 10 bytes and position_ at 7, a Read of 8
        // gets 3 bytes and S_OK, and the next one gets 0 and S_FALSE.
        const ULONGLONG available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
        const ULONG count = static_cast<ULONG>(std::min<ULONGLONG>(size, available));
        if (count > 0) std::copy_n(bytes_.data() + position_, count, static_cast<std::byte*>(buffer));
        position_ += count;
        if (read != nullptr) *read = count;
        // S_FALSE only once nothing is left: a reader may take it for the end
        // of the data and drop the bytes that came with it.
        return count == 0 && size > 0 ? S_FALSE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* written) override {
        if (written != nullptr) *written = 0;
        return STG_E_ACCESSDENIED;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) override {
        LONGLONG base;
        switch (origin) {
            case STREAM_SEEK_SET: base = 0; break;
            case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(position_); break;
            case STREAM_SEEK_END: base = static_cast<LONGLONG>(bytes_.size()); break;
            default: return STG_E_INVALIDFUNCTION;
        }
        const LONGLONG target = base + move.QuadPart;
        // A target before the start is refused and position_ stays as it was; one past the end is
        // let through. With 10 bytes, STREAM_SEEK_END and a move of 5 give 15, where Read finds
        // nothing.
        if (target < 0) return STG_E_INVALIDFUNCTION;
        position_ = static_cast<ULONGLONG>(target);
        if (new_position != nullptr) new_position->QuadPart = position_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                                     ULARGE_INTEGER* written) override {
        const ULONGLONG available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
        const ULONGLONG count = std::min<ULONGLONG>(size.QuadPart, available);
        ULONGLONG done = 0;
        HRESULT result = S_OK;
        while (done < count && SUCCEEDED(result)) {
            // Write takes a 32-bit count while the size asked for has 64 bits, so the copy goes in
            // pieces of at most 1 MiB: 2.5 MiB takes three calls.
            const ULONG chunk = static_cast<ULONG>(std::min<ULONGLONG>(count - done, 1u << 20));
            ULONG accepted = 0;
            result = target->Write(bytes_.data() + position_ + done, chunk, &accepted);
            done += accepted;
            // A target that reports success but takes nothing would otherwise keep the loop going
            // for ever.
            if (accepted == 0) break;
        }
        // Moves on by what the target took, so after a failure halfway the next read starts at the
        // first byte not delivered.
        position_ += done;
        if (read != nullptr) read->QuadPart = done;
        if (written != nullptr) written->QuadPart = done;
        return result;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        if (stat == nullptr) return E_POINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = bytes_.size();
        stat->grfMode = STGM_READ;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override {
        if (clone == nullptr) return E_POINTER;
        *clone = new StaticStream(bytes_, position_);
        return S_OK;
    }

private:
    // Agile: the bytes never change and each clone has its own position, so
    // the runtime may read it on any thread without marshalling.
    bool answers_to(REFIID iid) const override {
        return iid == IID_ISequentialStream || iid == IID_IStream || iid == IID_IAgileObject;
    }

    std::span<const std::byte> bytes_;
    ULONGLONG position_;
};

}  // namespace

IStream* make_static_stream(std::span<const std::byte> bytes) { return new StaticStream(bytes, 0); }

}  // namespace vorpel::window
