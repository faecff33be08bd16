// The error kinds of the PNG library and the table of their messages.
#pragma once

#include <string>
#include <string_view>

#include "platform/Exception.h"

namespace draxl {

// Each kind derives directly from Exception; catch Exception for all of them.
#define DRAXL_PNG_ERROR_KIND(Name)                                            \
    class Name : public Exception {                                           \
    public:                                                                   \
        explicit Name(std::string message) : Exception(std::move(message)) {} \
    }

DRAXL_PNG_ERROR_KIND(EPNGOutMemory);
DRAXL_PNG_ERROR_KIND(EPngError);
DRAXL_PNG_ERROR_KIND(EPngUnexpectedEnd);
DRAXL_PNG_ERROR_KIND(EPngInvalidCRC);
DRAXL_PNG_ERROR_KIND(EPngInvalidIHDR);
DRAXL_PNG_ERROR_KIND(EPNGMissingMultipleIDAT);
DRAXL_PNG_ERROR_KIND(EPNGZLIBError);
DRAXL_PNG_ERROR_KIND(EPNGInvalidPalette);
DRAXL_PNG_ERROR_KIND(EPNGInvalidFileHeader);
DRAXL_PNG_ERROR_KIND(EPNGIHDRNotFirst);
DRAXL_PNG_ERROR_KIND(EPNGSizeExceeds);
DRAXL_PNG_ERROR_KIND(EPNGUnknownCriticalChunk);
DRAXL_PNG_ERROR_KIND(EPNGUnknownCompression);
DRAXL_PNG_ERROR_KIND(EPNGUnknownInterlace);
DRAXL_PNG_ERROR_KIND(EPNGNoImageData);
DRAXL_PNG_ERROR_KIND(EPNGHeaderNotPresent);
DRAXL_PNG_ERROR_KIND(EPNGInvalidNewSize);
DRAXL_PNG_ERROR_KIND(EPNGInvalidAnimation);

#undef DRAXL_PNG_ERROR_KIND

// Keys of the message table.
enum class PngMessage {
    HeaderNotPresent,
    InvalidNewSize,
    InvalidCRC,
    InvalidIHDR,
    MissingMultipleIDAT,
    ZlibError,  // followed by the zlib code description
    InvalidPalette,
    InvalidFileHeader,
    IHDRNotFirst,
    SizeExceeds,
    PlaneLimitExceeded,  // followed by the size asked and the limit
    NoSuchPaletteEntry,
    UnknownCriticalChunk,
    UnknownCompression,
    UnknownInterlace,
    ChunksNotCompatible,
    UnexpectedEnd,
    NoImageData,
    OutOfResources,
    TooManyChunks,  // followed by the limit
    ChunkTooLarge,  // followed by the length and the limit
    // Broken animations, each with its own words.
    FrameSequence,
    FrameOutsideCanvas,
    FrameCount,
    FrameDataBeforeControl,
    FirstFrameNotCanvas,
    FrameControlInvalid,
    AnimationOrder,
};

// Table lookup; constant data, so usable at any time of start-up.
std::string MessageText(PngMessage message);

}  // namespace draxl
