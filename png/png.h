// The public API of the PNG library in one header.
#pragma once

#include "platform/Exception.h"
#include "platform/Gdi.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"
#include "png/Chunk.h"
#include "png/ChunkIHDR.h"
#include "png/ChunkRegistry.h"
#include "png/Crc.h"
#include "png/Errors.h"
#include "png/PngObject.h"
#include "png/chunks/GammaChunk.h"
#include "png/chunks/PaletteChunks.h"
#include "png/chunks/TextChunks.h"
#include "png/codec/ChunkIDAT.h"
