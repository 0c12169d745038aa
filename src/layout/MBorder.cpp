#include "MBorder.h"

#include <Gui.h>

#include <QGroupBox>
#include <QImage>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <QVBoxLayout>
#include <qdrawutil.h>

#include <algorithm>

namespace {

// The frame Fusion draws around a group: a faint line with rounded corners,
// a fainter ring inside it and a tint over the inside, as the nine parts of
// a small image stretched over the frame. Fusion reads its image from a PNG,
// and the first image read loads every image codec Qt has and the PNG
// decoder: a twentieth of the time to a window's first frame. This one is
// made here, pixel by pixel, once.
QPixmap frame_pixmap()
{
    static const QString kKey = QStringLiteral("pelkorin-group-frame");
    QPixmap pixmap;
    if (QPixmapCache::find(kKey, &pixmap))
        return pixmap;
    const int size = 13; // six each side of a one-pixel middle
    const int last = size - 1;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QColor line(117, 117, 117, 50);
    for (int i = 1; i <= last; i++) {
        for (int j = 1; j <= last; j++) {
            bool edgeX = i == 1 || i == last, edgeY = j == 1 || j == last;
            bool ringX = i == 2 || i == last - 1, ringY = j == 2 || j == last - 1;
            QColor color(0, 0, 0, 3);
            if (edgeX && edgeY)
                color = QColor(117, 117, 117, 13); // the corner, mostly rounded off
            else if (ringX && ringY)
                color = QColor(117, 117, 117, 31); // the inside of the bend
            else if (edgeX || edgeY)
                color = line;
            else if (ringX || ringY)
                color = QColor(0, 0, 0, 7);
            image.setPixelColor(i, j, color);
        }
    }
    pixmap = QPixmap::fromImage(image);
    QPixmapCache::insert(kKey, pixmap);
    return pixmap;
}

// Under Fusion the frame is drawn from the pixmap above, where Fusion puts
// its own: below the title, which sits above the frame's top. Other styles,
// and a flat or checkable group, are drawn by the style itself.
class FramedGroup : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (isFlat() || isCheckable() || style()->name() != QLatin1String("fusion")) {
            QGroupBox::paintEvent(event);
            return;
        }
        QStylePainter painter(this);
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        QRect frame =
            style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this);
        // Fusion's place for it: below the taller of the title and a check
        // box, and a gap.
        const int titleGap = 3;
        frame.setTop(frame.top() +
                     std::max(style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight),
                              option.fontMetrics.height()) +
                     titleGap);
        qDrawBorderPixmap(&painter, frame, QMargins(6, 6, 6, 6), frame_pixmap());
        option.subControls &= ~QStyle::SC_GroupBoxFrame;
        painter.drawComplexControl(QStyle::CC_GroupBox, option);
    }
};

} // namespace

MBorder::MBorder(int32 look, int32 spacing, const char* label, BView* child)
    : fLook(look), fSpacing(spacing), fLabel(label ? label : "")
{
    AddChild(child);
}

QWidget* MBorder::CreateWidget()
{
    auto* box = new FramedGroup(display_text(fLabel));
    box->setFlat(fLook != 0);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(fSpacing, fSpacing, fSpacing, fSpacing);
    for (int32 i = 0; i < CountChildren(); i++)
        layout->addWidget(ChildAt(i)->BuildWidget());
    ApplyConstraint(box);
    return box;
}
