// Chunk objects, the slot lists, the registry, CRC-32 and the error kinds.
#include <gtest/gtest.h>

#include "support/ImageHelpers.h"

namespace draxl::test {
namespace {

TEST(ChunkFramework, EmptyChunkKeepsOneByteAndItsCrcCoversTheTypeAlone)
{
    TPNGObject image;
    TChunkIEND end(image);
    // An empty chunk still has a body pointer that is not null.
    EXPECT_EQ(end.BodySize(), 0);
    EXPECT_NE(end.Body(), nullptr);
    TMemoryStream stream;
    end.WriteChunk(stream);
    // Length 0, the type, then the CRC AE 42 60 82, taken over the four type bytes alone.
    EXPECT_EQ(stream.Bytes(), (Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

TEST(ChunkFramework, ReadingAnIendWithAnotherCrcFails)
{
    TPNGObject image;
    TChunkIEND end(image);
    TMemoryStream stream(Bytes{0xAE, 0x42, 0x60, 0x83});
    // With length 0 only the CRC is read, and its last byte differs from IEND's.
    EXPECT_THROW(end.ReadBody(stream, MakeKind("IEND"), 0), EPngInvalidCRC);
}

TEST(ChunkFramework, PlainChunkHasNoTypeUntilTheRegistryGivesIt)
{
    TPNGObject image;
    TChunk plain(image);
    // A plain chunk has an empty name and an all-zero kind; a subclass such as TChunkIHDR has its
    // own kind.
    EXPECT_EQ(plain.KindName(), "");
    EXPECT_EQ(plain.Kind(), (ChunkKind{0, 0, 0, 0}));
    EXPECT_EQ(TChunkIHDR(image).Kind(), MakeKind("IHDR"));
}

TEST(ChunkFramework, RegistryMatchesTypesCaseSensitively)
{
    TPNGObject image;
    struct Case {
        const char* type;
        const ChunkClass* expected;
    };
    // Lookup is case-sensitive, so "TEXT" and "fctl" fall back to a plain TChunk. Each created
    // chunk still carries the kind it was asked for.
    for (const Case& c : {Case{"tEXt", &TChunktEXt::Class}, Case{"TEXT", &TChunk::Class},
                          Case{"zTXt", &TChunkzTXt::Class}, Case{"abcd", &TChunk::Class},
                          Case{"IDAT", &TChunkIDAT::Class}, Case{"gAMA", &TChunkgAMA::Class},
                          Case{"fcTL", &TChunkfcTL::Class}, Case{"fctl", &TChunk::Class}}) {
        auto chunk = NewChunkForKind(image, MakeKind(c.type));
        EXPECT_EQ(&chunk->GetClass(), c.expected) << c.type;
        EXPECT_EQ(chunk->Kind(), MakeKind(c.type));
    }
    std::vector<std::string_view> order;
    // Registry order, as the list gives it.
    for (const ChunkClass* chunkClass : *ChunkRegistry()) order.push_back(chunkClass->kindName);
    EXPECT_EQ(order,
              (std::vector<std::string_view>{"IEND", "IHDR", "IDAT", "PLTE", "gAMA", "tRNS", "pHYs",
                                             "tIME", "tEXt", "zTXt", "acTL", "fcTL", "fdAT"}));
}

TEST(ChunkFramework, UnknownChunkIsWrittenBackByteForByte)
{
    const Bytes chunkBytes = PngBuilder().Chunk("vpAg", {1, 2, 3, 4, 5}).Data();
    TPNGObject image;
    TChunk chunk(image);
    // The stream skips the 4-byte length and 4-byte type, so ReadBody sees the 5 body bytes and
    // then the CRC.
    TMemoryStream in(Bytes(chunkBytes.begin() + 8, chunkBytes.end()));
    ASSERT_TRUE(chunk.ReadBody(in, MakeKind("vpAg"), 5));
    // A plain chunk has no kind of its own, so the kind is set before writing.
    chunk.SetKind(MakeKind("vpAg"));
    TMemoryStream out;
    chunk.WriteChunk(out);
    EXPECT_EQ(out.Bytes(), chunkBytes);
}

TEST(ChunkFramework, GenericCopyTakesTypeAndDataFromAnyClass)
{
    TPNGObject image;
    TChunktEXt text(image);
    text.ResizeBody(3);
    std::copy_n("a\0b", 3, text.Body());
    TChunk copy(image);
    // The copy takes the tEXt kind and body although it is a plain TChunk.
    copy.CopyFrom(text);
    EXPECT_EQ(copy.Kind(), MakeKind("tEXt"));
    ASSERT_EQ(copy.BodySize(), 3);
    EXPECT_EQ(copy.Body()[2], 'b');
}

TEST(ChunkFramework, PointerListSlots)
{
    int a = 1, b = 2;
    TPNGPointerList<int> list;
    list.Append(&a);
    list.Append(&b);
    list.Append(&a);
    // An index below 0 or past the last slot gives nullptr.
    EXPECT_EQ(list.Items(-1), nullptr);
    EXPECT_EQ(list.Items(3), nullptr);
    // Slot 7 is past the end, so the list is unchanged.
    list.SetItem(7, &b);              // ignored
    EXPECT_EQ(list.Extract(&a), &a);  // the later slot goes
    ASSERT_EQ(list.ItemCount(), 2);
    EXPECT_EQ(list.Items(0), &a);
    EXPECT_EQ(list.Items(1), &b);
    int absent = 3;
    // A pointer that is not in the list gives nullptr and leaves the count at 2.
    EXPECT_EQ(list.Extract(&absent), nullptr);
    EXPECT_EQ(list.ItemCount(), 2);
}

TEST(ChunkFramework, FindChunkFindsSubclassesAndDeleteChunkFrees)
{
    TPNGObject image;
    image.ChunkList().Append(new TChunkzTXt(image));
    image.ChunkList().Append(new TChunktEXt(image));
    // The first match is the zTXt chunk, a subclass of tEXt.
    auto* found = image.ChunkList().FindChunk<TChunktEXt>();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(&found->GetClass(), &TChunkzTXt::Class);
    image.ChunkList().DeleteChunk(found);
    EXPECT_EQ(image.ChunkList().ItemCount(), 1);
    // The remaining plain tEXt does not match a search for zTXt.
    EXPECT_EQ(image.ChunkList().FindChunk<TChunkzTXt>(), nullptr);
}

TEST(ChunkFramework, OwnerHeaderIsNullForAnEmptyListAndACastErrorOtherwise)
{
    TPNGObject image;
    TChunk orphan(image);
    // With the list empty there is no header; with a chunk that is not IHDR in the list, the
    // lookup throws EInvalidCast.
    EXPECT_EQ(orphan.OwnerHeader(), nullptr);
    image.ChunkList().Append(new TChunkIEND(image));
    EXPECT_THROW(orphan.OwnerHeader(), EInvalidCast);
}

TEST(ErrorKinds, EveryKindIsAnExceptionWithItsFixedMessage)
{
    TPNGObject image;
    try {
        image.ReportFailure<EPngInvalidCRC>(PngMessage::InvalidCRC);
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(),
                     "This \"Portable Network Graphics\" image is not valid because it contains "
                     "invalid pieces of data (crc error)");
    }
    try {
        // A detail text follows the fixed message after "\r\n Description: ".
        image.ReportFailure<EPNGZLIBError>(PngMessage::ZlibError, "data error (-3)");
    } catch (const EPNGZLIBError& error) {
        EXPECT_STREQ(error.what(),
                     "Could not decompress the image because it contains invalid compressed "
                     "data.\r\n Description: data error (-3)");
    }
    // The kinds share no base of their own: EPngError does not catch the others.
    EXPECT_THROW(
        {
            try {
                image.ReportFailure<EPngInvalidCRC>(PngMessage::InvalidCRC);
            } catch (const EPngError&) {
            }
        },
        EPngInvalidCRC);
}

TEST(Crc, MatchesTheKnownChunkCrcsAndRunsAcrossCalls)
{
    // The CRC starts at 0xFFFFFFFF and is inverted at the end; the CRC of "IEND" is the one IEND
    // chunks carry.
    const uint32_t whole = ~UpdateChunkCrc(0xFFFFFFFFu, "IEND", 4);
    EXPECT_EQ(whole, 0xAE426082u);
    uint32_t split = UpdateChunkCrc(0xFFFFFFFFu, "IE", 2);
    // Feeding "IE" and then "ND" gives the same CRC as feeding "IEND" in one call.
    split = ~UpdateChunkCrc(split, "ND", 2);
    EXPECT_EQ(split, whole);
}

}  // namespace
}  // namespace draxl::test
