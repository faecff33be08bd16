// The chunk object framework: one object per chunk of a PNG file, the slot
// lists that hold chunks and chunk classes, and the class descriptors that
// let the registry and the image copy create a chunk of a class known only
// at run time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/Exception.h"

namespace draxl {

class TStream;
class TPNGObject;
class TChunk;
class TChunkIHDR;

using ChunkKind = std::array<uint8_t, 4>;

// The first four characters of name, zero-padded.
constexpr ChunkKind MakeKind(std::string_view name)
{
    ChunkKind kind{};
    for (size_t i = 0; i < name.size() && i < kind.size(); ++i)
        kind[i] = static_cast<uint8_t>(name[i]);
    return kind;
}

// What a chunk class answers without an instance: the chunk type it handles
// and how to create one for an owner.
struct ChunkClass {
    std::string_view kindName;
    std::unique_ptr<TChunk> (*create)(TPNGObject& owner);
};

// A new chunk of class C for owner; EOutOfMemory when memory is short.
template <class C>
std::unique_ptr<C> NewChunk(TPNGObject& owner)
{
    return RaisingOutOfMemory([&] { return std::make_unique<C>(owner); });
}

template <class C>
std::unique_ptr<TChunk> CreateChunkOf(TPNGObject& owner)
{
    return NewChunk<C>(owner);
}

// Declares the class descriptor of a chunk class; DRAXL_DEFINE_CHUNK_CLASS in
// the class's source file defines it.
#define DRAXL_CHUNK_CLASS()        \
public:                            \
    static const ChunkClass Class; \
    const ChunkClass& GetClass() const override

#define DRAXL_DEFINE_CHUNK_CLASS(Name, kind)                            \
    constinit const ChunkClass Name::Class{kind, &CreateChunkOf<Name>}; \
    const ChunkClass& Name::GetClass() const                            \
    {                                                                   \
        return Class;                                                   \
    }

// A chunk with its type and raw data. Plain TChunk objects stand for every
// type no subclass handles and are written back unchanged.
class TChunk {
public:
    static const ChunkClass Class;
    virtual const ChunkClass& GetClass() const;
    std::string_view KindName() const { return GetClass().kindName; }

    explicit TChunk(TPNGObject& owner) : TChunk(owner, Class.kindName) {}
    virtual ~TChunk() = default;
    TChunk(const TChunk&) = delete;
    TChunk& operator=(const TChunk&) = delete;

    // Copies another chunk's content. The generic form copies type and data
    // from a chunk of any class.
    virtual void CopyFrom(const TChunk& source);
    // Reads data and CRC; the caller has read length and type. False ends the
    // reading of the file.
    virtual bool ReadBody(TStream& stream, const ChunkKind& kind, int32_t length);
    // Writes length, type, data and CRC. Always true.
    virtual bool WriteChunk(TStream& stream);

    uint8_t* Body() { return body_.data(); }
    const uint8_t* Body() const { return body_.data(); }
    int32_t BodySize() const { return static_cast<int32_t>(body_.size()) - 1; }
    void ResizeBody(int32_t size);  // keeps the leading bytes that fit

    TPNGObject& Owner() const { return owner_; }
    const ChunkKind& Kind() const { return kind_; }
    void SetKind(const ChunkKind& kind) { kind_ = kind; }

    // The first chunk of the owner's list as a header; null for an empty list,
    // EInvalidCast when the first chunk is not a header.
    TChunkIHDR* OwnerHeader() const;

protected:
    TChunk(TPNGObject& owner, std::string_view kindName);

private:
    bool ReadBodyBytes(TStream& stream, int32_t length);

    std::vector<uint8_t> body_;  // BodySize() + 1 bytes, so it exists when empty
    TPNGObject& owner_;
    ChunkKind kind_{};
};

// Writes one chunk of kind (four letters) whose data is head followed by
// tail: length, type, data and CRC.
void WriteChunkParts(TStream& stream, std::string_view kind, std::span<const uint8_t> head,
                     std::span<const uint8_t> tail = {});

// The chunk type with no behaviour of its own.
class TChunkIEND : public TChunk {
    DRAXL_CHUNK_CLASS();
    explicit TChunkIEND(TPNGObject& owner) : TChunk(owner, Class.kindName) {}
};

// Slots of pointers to objects the list does not own.
template <class T>
class TPNGPointerList {
public:
    explicit TPNGPointerList(TPNGObject* owner = nullptr) : owner_(owner) {}
    virtual ~TPNGPointerList() = default;

    TPNGObject* Owner() const { return owner_; }
    int32_t ItemCount() const { return static_cast<int32_t>(items_.size()); }

    // Out-of-range indexes give null and ignore writes.
    T* Items(int32_t index) const { return InRange(index) ? items_[index] : nullptr; }
    void SetItem(int32_t index, T* item)
    {
        if (InRange(index)) items_[index] = item;
    }

    void SetItemCount(int32_t count)
    {
        RaisingOutOfMemory([&] { items_.resize(count < 0 ? 0 : count, nullptr); });
    }
    void Append(T* item)
    {
        RaisingOutOfMemory([&] { items_.push_back(item); });
    }

    // Removes the last slot holding item and returns item, or null when absent.
    virtual T* Extract(T* item)
    {
        for (auto i = items_.size(); i-- > 0;) {
            if (items_[i] != item) continue;
            items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
            return item;
        }
        return nullptr;
    }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    bool InRange(int32_t index) const { return index >= 0 && index < ItemCount(); }

    TPNGObject* owner_;
    std::vector<T*> items_;
};

// The chunk list of an image.
class TPNGList : public TPNGPointerList<TChunk> {
public:
    using TPNGPointerList<TChunk>::TPNGPointerList;

    // The first chunk of class C or of a subclass of it.
    template <class C>
    C* FindChunk() const
    {
        for (TChunk* chunk : *this)
            if (auto* found = dynamic_cast<C*>(chunk)) return found;
        return nullptr;
    }

    // Takes the chunk out of the list and frees it.
    void DeleteChunk(TChunk* chunk);
};

}  // namespace draxl
