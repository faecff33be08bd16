/*
 * Maps each PngMessage to its message text through a constant table indexed by the enumerator's
 * value.
 */
#include "png/Errors.h"

#include <array>

namespace draxl {

namespace {

// Entries follow the order of the PngMessage enumerators, 28 of each; an entry added or moved here
// must move there too. Adjacent literals join into one entry. Entries for ZlibError,
// PlaneLimitExceeded, TooManyChunks and ChunkTooLarge end mid-sentence because callers append
// details. For example, TooManyChunks gets the limit plus ".", and ChunkTooLarge gets
// PlaneLimitDetail's text.
constexpr std::array<std::string_view, 28> kMessages = {
    "This operation is not valid because the current image contains no valid header.",
    "The new size provided for image resizing is invalid.",
    "This \"Portable Network Graphics\" image is not valid because it contains invalid pieces "
    "of data (crc error)",
    "The \"Portable Network Graphics\" image could not be loaded because one of its main piece "
    "of data (ihdr) might be corrupted",
    "This \"Portable Network Graphics\" image is invalid because it has missing image parts.",
    "Could not decompress the image because it contains invalid compressed data.\r\n"
    " Description: ",
    "The \"Portable Network Graphics\" image contains an invalid palette.",
    "The file being readed is not a valid \"Portable Network Graphics\" image because it "
    "contains an invalid header. This file may be corruped, try obtaining it again.",
    "This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n"
    "(IHDR chunk is not the first)",
    "This \"Portable Network Graphics\" image is not supported because either it's width or "
    "height exceeds the maximum size, which is 65535 pixels length.",
    "This \"Portable Network Graphics\" image is too large to be loaded: its pixels need ",
    "There is no such palette entry.",
    "This \"Portable Network Graphics\" image contains an unknown critical part which could "
    "not be decoded.",
    "This \"Portable Network Graphics\" image is encoded with an unknown compression scheme "
    "which could not be decoded.",
    "This \"Portable Network Graphics\" image uses an unknown interlace scheme which could not "
    "be decoded.",
    "The chunks must be compatible to be assigned.",
    "This \"Portable Network Graphics\" image is invalid because the decoder found an "
    "unexpected end of the file.",
    "This \"Portable Network Graphics\" image contains no data.",
    "Some operation could not be performed because the system is out of resources. Close some "
    "windows and try again.",
    "This \"Portable Network Graphics\" image has too many pieces of data (chunks) to be "
    "loaded: more than ",
    "This \"Portable Network Graphics\" image has a piece of data (chunk) too large to be "
    "loaded: ",
    "This animated \"Portable Network Graphics\" image is invalid because its frame parts are "
    "out of sequence.",
    "This animated \"Portable Network Graphics\" image is invalid because a frame lies outside "
    "the image.",
    "This animated \"Portable Network Graphics\" image is invalid because it does not have the "
    "number of frames it declares.",
    "This animated \"Portable Network Graphics\" image is invalid because frame data comes "
    "before any frame description.",
    "This animated \"Portable Network Graphics\" image is invalid because its first frame, the "
    "image itself, does not cover the whole image.",
    "This animated \"Portable Network Graphics\" image is invalid because a frame description "
    "is damaged.",
    "This animated \"Portable Network Graphics\" image is invalid because its animation parts "
    "are in the wrong order.",
};

}  // namespace

// Returns a fresh copy each call. PngMessage::InvalidCRC has value 2, so it yields the third
// entry, the crc error text.
std::string MessageText(PngMessage message)
{
    // at() throws std::out_of_range for a value cast from outside 0..27 instead of reading past
    // the table.
    return std::string(kMessages.at(static_cast<size_t>(message)));
}

}  // namespace draxl
