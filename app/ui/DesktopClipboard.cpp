/*
 * Joins the library's clipboard to the desktop's in both directions. A change on the library side
 * runs Publish through the change callback. Publish puts a file header in front of the packed DIB,
 * decodes the result as a BMP and offers it with png_ beside it. Copy sets png_ only while Assign
 * runs, so a publish run during Assign offers it. Fetch goes the other way with fetching_ set, so
 * that the library's change callback does not send the fetched image straight back. A desktop
 * change only updates hasImage_ and emits Changed.
 */
#include "app/ui/DesktopClipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QtEndian>
#include <cstring>
#include <span>
#include <vector>

#include "png/png.h"

namespace draxl {

namespace {

const QString kPngType = QStringLiteral("image/png");
constexpr int kFileHeaderBytes = 14;
constexpr int kInfoHeaderBytes = 40;

// A bitmap file is a packed DIB behind a 14-byte file header that says where
// the rows start: after the information header and the colour table.
QByteArray BitmapFileOf(const std::vector<uint8_t>& dib)
{
    uint16_t bitCount = 0;
    uint32_t colours = 0;
    // Offsets 14 and 32 of a BITMAPINFOHEADER hold the bit count and the number of colours used;
    // the caller makes sure the DIB is long enough to hold them.
    std::memcpy(&bitCount, dib.data() + 14, sizeof bitCount);
    std::memcpy(&colours, dib.data() + 32, sizeof colours);
    // A count of 0 means a full table: for 8 bits, 1 << 8 = 256 entries, so the rows start at 14 +
    // 40 + 4 * 256 = 1078.
    if (bitCount <= 8 && colours == 0) colours = 1u << bitCount;

    QByteArray file(kFileHeaderBytes, '\0');
    file[0] = 'B';
    file[1] = 'M';
    qToLittleEndian<uint32_t>(static_cast<uint32_t>(kFileHeaderBytes + dib.size()),
                              file.data() + 2);
    qToLittleEndian<uint32_t>(kFileHeaderBytes + kInfoHeaderBytes + 4 * colours, file.data() + 10);
    file.append(reinterpret_cast<const char*>(dib.data()), static_cast<qsizetype>(dib.size()));
    return file;
}

}  // namespace

TDesktopClipboard::TDesktopClipboard(QObject* parent) : QObject(parent)
{
    Clipboard().SetOnChange([this] {
        if (!fetching_) Publish();
    });
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &TDesktopClipboard::DesktopChanged);
    DesktopChanged();
}

TDesktopClipboard::~TDesktopClipboard()
{
    // The callback captures this, so it is cleared before the object goes.
    Clipboard().SetOnChange({});
}

void TDesktopClipboard::DesktopChanged()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    hasImage_ = data != nullptr && (data->hasImage() || data->hasFormat(kPngType));
    emit Changed();
}

void TDesktopClipboard::Publish()
{
    const std::vector<uint8_t> dib = Clipboard().PackedDib();
    // Anything shorter than an information header cannot be a DIB, and nothing is published.
    if (dib.size() < kInfoHeaderBytes) return;
    const QImage image = QImage::fromData(BitmapFileOf(dib), "BMP");
    if (image.isNull()) return;
    auto* data = new QMimeData;
    data->setImageData(image);
    if (!png_.isEmpty()) data->setData(kPngType, png_);
    QGuiApplication::clipboard()->setMimeData(data);
}

void TDesktopClipboard::Copy(TGraphic& graphic, const QByteArray& png)
{
    const QScopedValueRollback<QByteArray> offered(png_, png);
    Clipboard().Assign(graphic);
}

QByteArray TDesktopClipboard::Png() const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr ? data->data(kPngType) : QByteArray();
}

// The desktop's image goes through a 24-bit bitmap file, the format every
// bitmap reader takes; its packed DIB follows the file header.
void TDesktopClipboard::Fetch()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasImage()) throw Exception("The clipboard holds no image");
    const QImage image =
        qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_RGB888);
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "BMP") || file.size() <= kFileHeaderBytes)
        throw Exception("The clipboard's image cannot be read");
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.constData());
    const QScopedValueRollback<bool> fetching(fetching_, true);
    // The 14 bytes of file header are skipped, which leaves the packed DIB that the library takes.
    Clipboard().SetPackedDib(std::span(bytes + kFileHeaderBytes, bytes + file.size()));
}

}  // namespace draxl
