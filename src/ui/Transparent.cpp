/*
 * Lets labels, check boxes and radio buttons draw over what their window paints beneath them.
 * MakeTransparent stores the drawing settings as dynamic properties on the control. It also
 * attaches a TransparentPainter child, whose address goes in kProcProperty so PainterOf can find
 * it later. On each paint, the painter swallows the control's own painting, takes one snapshot of
 * the ancestors' painting, and draws it with glyph and text on top. UndoTransparent detaches and
 * deletes the painter.
 */
#include "ui/Transparent.h"

#include <QCheckBox>
#include <QEvent>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVariant>
#include <QWidget>

#include <vector>

namespace lanjie {

using namespace transparent;

namespace {

QColor FromColorRef(quint32 c)
{
    // The low byte is red, the next green and the third blue: 0x00FF8000 gives red 0, green 0x80
    // and blue 0xFF.
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// The stored flags as Qt alignment. A vertical alignment only applies to a single line, as with
// the classic DrawText: wrapped text always starts at the top.
int ToQtFlags(quint32 format)
{
    int flags = 0;
    // Right wins over centre when both bits are set; with neither, the text is left-aligned.
    if (format & kRight)
        flags |= Qt::AlignRight;
    else if (format & kCenter)
        flags |= Qt::AlignHCenter;
    else
        flags |= Qt::AlignLeft;
    if (format & kSingleLine) {
        flags |= Qt::TextSingleLine;
        if (format & kBottom)
            flags |= Qt::AlignBottom;
        else if (format & kVCenter)
            flags |= Qt::AlignVCenter;
        else
            flags |= Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
    }
    if (format & kWordBreak)
        flags |= Qt::TextWordWrap;
    return flags;
}

QString ControlText(const QWidget* control)
{
    // Other classes give no text, so Draw paints only the background and glyph for them.
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    return {};
}

bool IsChecked(const QWidget* control)
{
    // A partly checked box counts as checked and gets the checked glyph.
    if (const auto* box = qobject_cast<const QCheckBox*>(control))
        return box->checkState() != Qt::Unchecked;
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->isChecked();
    return false;
}

// Takes over the painting of one control; lives as the control's child, so it goes with it.
class TransparentPainter final : public QObject
{
public:
    // Parented to the control, so it is deleted with it; the filter sees the control's events
    // before the control does.
    TransparentPainter(QWidget* control, const QImage& glyphs) : QObject(control), m_control(control), m_glyphs(glyphs)
    {
        control->installEventFilter(this);
    }

    // m_control is already null when Detach has run, as UndoTransparent does before deleting, so
    // the cleanup happens once.
    ~TransparentPainter() override
    {
        // The control is being destroyed: undo as an explicit call would.
        if (m_control)
            Detach();
    }

    void SetGlyphs(const QImage& glyphs) { m_glyphs = glyphs; }

    void Detach()
    {
        QWidget* control = m_control;
        // Cleared first, so the destructor that follows knows the work is done.
        m_control = nullptr;
        control->removeEventFilter(this);
        // With the address at 0, PainterOf returns null for this control from now on. The painter
        // itself is left for the caller to delete.
        control->setProperty(kProcProperty, QVariant::fromValue<quintptr>(0));
        control->setProperty(kCacheProperty, QVariant());
        control->setProperty(kBitmapProperty, QVariant());
        control->setProperty(kOldBitmapProperty, QVariant());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only the control's paint is taken over; every other event continues as usual.
        if (watched == m_control && event->type() == QEvent::Paint) {
            CaptureBackground();
            Draw();
            return true; // the control's own painting would cover the picture
        }
        return false;
    }

private:
    // What the windows beneath the control painted there, taken once at the first paint. Each
    // ancestor's own background and painting (never its children) are laid down in turn, from the
    // window down to the direct parent.
    void CaptureBackground()
    {
        // Once taken, the snapshot is reused on every paint, even after the control moves or
        // resizes or the window changes; Detach clears it.
        if (m_control->property(kCacheProperty).isValid())
            return;
        std::vector<QWidget*> ancestors;
        // The walk includes the first window it reaches and stops there.
        for (QWidget* w = m_control->parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget())
            ancestors.push_back(w);
        if (ancestors.empty())
            return; // nothing beneath a window of its own
        // It starts transparent, so anything the ancestors leave unpainted stays see-through.
        QImage background(m_control->size(), QImage::Format_ARGB32_Premultiplied);
        background.fill(Qt::transparent);
        {
            QPainter painter(&background);
            for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
                // This is the control's rectangle in the ancestor's coordinates. A 100x20 control
                // at (20, 30) in its parent takes that parent's area (20, 30, 100x20) onto the
                // image's origin. DrawChildren is not passed, so siblings and the control itself
                // are left out.
                const QRect area(m_control->mapTo(*it, QPoint(0, 0)), m_control->size());
                (*it)->render(&painter, QPoint(0, 0), QRegion(area), QWidget::DrawWindowBackground);
            }
        }
        m_control->setProperty(kCacheProperty, background);
        // The image's cache key is kept beside it in kBitmapProperty.
        m_control->setProperty(kBitmapProperty, QVariant::fromValue<qint64>(background.cacheKey()));
        // Qt images are not selected into a surface, so there is no previous bitmap to keep.
        m_control->setProperty(kOldBitmapProperty, QVariant::fromValue<qint64>(0));
    }

    void Draw()
    {
        const QVariant cached = m_control->property(kCacheProperty);
        // Without a snapshot, as for a control with no parent widget, nothing is drawn. Since the
        // filter still swallows the paint, the control stays blank.
        if (!cached.isValid())
            return;
        // The frame is composed off screen and copied in Source mode, so it replaces the control's
        // pixels rather than blending with them.
        QImage frame(m_control->size(), QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        painter.drawImage(0, 0, cached.value<QImage>());

        QRect textRect = m_control->rect();
        auto format = m_control->property(kDrawFormatProperty).value<quint32>();
        const int kind = m_control->property(kTypeProperty).toInt();
        if (kind == kCheckBox || kind == kRadioButton) {
            const QPoint cell = GlyphCell(kind, IsChecked(m_control), !m_control->isEnabled());
            // The glyph is centred vertically. The text then starts at x 15 on one left-aligned,
            // vertically centred line, whatever format was stored.
            DrawGlyph(painter, kind, cell, (m_control->height() - kGlyphCell) / 2);
            textRect.setLeft(15);
            format = kLeft | kVCenter | kSingleLine;
        }

        const QString text = ControlText(m_control);
        if (!text.isEmpty()) {
            painter.setFont(m_control->property(kFontProperty).value<QFont>());
            // Font and colour come from the properties MakeTransparent stored, not from the
            // control's palette.
            painter.setPen(FromColorRef(m_control->property(kTextColorProperty).value<quint32>()));
            painter.drawText(textRect, ToQtFlags(format), text);
        }
        painter.end();

        QPainter screen(m_control);
        screen.setCompositionMode(QPainter::CompositionMode_Source);
        screen.drawImage(0, 0, frame);
    }

    // The check box cell is copied as it is; the radio cell through the key colour, so the
    // background shows around the circle.
    void DrawGlyph(QPainter& painter, int kind, QPoint cell, int y)
    {
        if (m_glyphs.isNull())
            return;
        const QImage glyph =
            m_glyphs.copy(QRect(cell, QSize(kGlyphCell, kGlyphCell))).convertToFormat(QImage::Format_ARGB32);
        if (kind == kRadioButton) {
            QImage keyed = glyph;
            for (int row = 0; row < keyed.height(); ++row) {
                auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(row));
                for (int col = 0; col < keyed.width(); ++col) {
                    // Only red, green and blue are compared; a match becomes fully transparent.
                    if ((line[col] & 0x00FFFFFF) == (kKeyColour & 0x00FFFFFF))
                        line[col] = 0;
                }
            }
            painter.drawImage(0, y, keyed);
        } else {
            painter.save();
            // Source mode copies the cell as it is, key colour included, over the background.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(0, y, glyph);
            painter.restore();
        }
    }

    QWidget* m_control;
    QImage m_glyphs; // shares the one surface's pixels (implicitly shared), no copy is made
};

TransparentPainter* PainterOf(const QWidget* control)
{
    // The stored address is used only while it still matches one of the control's children, so a
    // stale value never reaches the cast.
    const auto address = control->property(kProcProperty).value<quintptr>();
    if (address == 0)
        return nullptr;
    for (auto* child : control->children()) {
        if (reinterpret_cast<quintptr>(child) == address)
            return static_cast<TransparentPainter*>(child);
    }
    return nullptr;
}

} // namespace

int ControlKind(const QWidget* control)
{
    if (!control)
        return kUnsupported;
    // Check box and radio button are tested before the push and tool test; a null control is
    // unsupported.
    if (qobject_cast<const QLabel*>(control))
        return kStatic;
    if (qobject_cast<const QCheckBox*>(control))
        return kCheckBox;
    if (qobject_cast<const QRadioButton*>(control))
        return kRadioButton;
    if (qobject_cast<const QPushButton*>(control) || qobject_cast<const QToolButton*>(control))
        return kPushButton;
    if (qobject_cast<const QGroupBox*>(control))
        return kOtherButton;
    // Edit boxes, combo boxes, lists, progress bars and every other class.
    return kUnsupported;
}

quint32 DrawFormat(int horizontalAlignment, int verticalAlignment, bool wordWrap)
{
    quint32 format = 0;
    // 0, 1 and 2 pick left/top, centre, and right/bottom; any other value falls back to left or
    // top. Wrapping replaces the single-line flag, so ToQtFlags ignores the vertical choice for
    // wrapped text.
    format += horizontalAlignment == 1 ? kCenter : horizontalAlignment == 2 ? kRight : kLeft;
    format += verticalAlignment == 1 ? kVCenter : verticalAlignment == 2 ? kBottom : kTop;
    format += wordWrap ? kWordBreak : kSingleLine;
    return format;
}

QPoint GlyphCell(int kind, bool checked, bool disabled)
{
    // The rows are 0 for unchecked, 3 for unchecked and disabled, 4 for checked, and 7 for checked
    // and disabled. A checked, disabled radio button gets kRadioColumn and y = 7 × kGlyphCell.
    int row = checked ? 4 : 0;
    if (disabled)
        row += 3;
    return QPoint(kind == kRadioButton ? kRadioColumn : kCheckBoxColumn, row * kGlyphCell);
}

bool MakeTransparent(QWidget* control, const QImage& glyphs, int horizontalAlignment, int verticalAlignment,
                     bool wordWrap, quint32 textColor, int fontHeight, bool bold, bool underline, bool italic)
{
    if (!control)
        return false;
    const int kind = ControlKind(control);
    // Other kinds are refused with false and left untouched.
    if (kind != kStatic && kind != kCheckBox && kind != kRadioButton)
        return false;
    control->setProperty(kTypeProperty, kind);
    control->setProperty(kDrawFormatProperty,
                         QVariant::fromValue<quint32>(DrawFormat(horizontalAlignment, verticalAlignment, wordWrap)));

    // 宋体 where it is installed; otherwise the system's fallback for Chinese text.
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun")});
    // A height of 0 means 12 pixels, and a negative height is used by its magnitude, so -16 gives
    // 16.
    font.setPixelSize(fontHeight == 0 ? 12 : qAbs(fontHeight));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    font.setUnderline(underline);
    font.setStrikeOut(false);
    // The font is set on the control too, so its own size hint follows the font it is drawn with.
    control->setFont(font);
    control->setProperty(kFontProperty, font);
    control->setProperty(kTextColorProperty, QVariant::fromValue<quint32>(textColor));

    // A repeat call reuses the existing painter, so no second filter is installed. The new
    // settings show on the next paint, but the snapshot is kept.
    if (auto* painter = PainterOf(control)) {
        painter->SetGlyphs(glyphs);
    } else {
        auto* created = new TransparentPainter(control, glyphs); // owned by the control
        control->setProperty(kProcProperty, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(created)));
    }

    // Let the window paint beneath the control.
    control->setAutoFillBackground(false);
    control->setAttribute(Qt::WA_OpaquePaintEvent, false);
    control->setAttribute(Qt::WA_NoSystemBackground, false);

    // Repainting the parent's area under the control, then the control itself, shows the change at
    // once.
    if (QWidget* parent = control->parentWidget())
        parent->update(control->geometry());
    control->update();
    return true;
}

void UndoTransparent(QWidget* control)
{
    if (!control)
        return;
    // Detach runs before delete so the properties are cleared; the destructor then sees a null
    // control and does nothing more.
    if (auto* painter = PainterOf(control)) {
        painter->Detach();
        delete painter;
    }
    if (QWidget* parent = control->parentWidget())
        parent->update(control->geometry());
    control->update();
}

QImage LoadGlyphSurface(const std::filesystem::path& programFolder)
{
    const auto file = programFolder / kGlyphFileName;
    QImage image(QString::fromStdU16String(file.u16string()));
    // A missing or unreadable file gives a null image of 0×0, which fails this test just as a
    // wrong size does.
    if (image.width() != kGlyphWidth || image.height() != kGlyphHeight)
        return BuiltInGlyphSurface();
    // Converted to RGB32 like the built-in surface, so the key colour test works the same on
    // either.
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage BuiltInGlyphSurface()
{
    QImage image(kGlyphWidth, kGlyphHeight, QImage::Format_RGB32);
    // Filled with the key colour, so the corners around each radio circle are keyed out in
    // DrawGlyph.
    image.fill(QColor(QRgb(kKeyColour)));
    QPainter painter(&image);
    const QColor edge(0x1d, 0x4f, 0x86), grey(0xa2, 0xa2, 0xa2);
    for (int row = 0; row < 8; ++row) {
        // These are the same rows GlyphCell asks for: row % 4 == 3 is disabled, and rows 4 to 7
        // are checked.
        const bool disabled = row % 4 == 3;
        const bool checked = row >= 4;
        const int y = row * kGlyphCell;
        const QColor line = disabled ? grey : edge;
        const QColor fill = disabled ? QColor(0xe4, 0xe4, 0xe4) : QColor(Qt::white);
        painter.setPen(line);
        painter.setBrush(fill);
        // One less than the cell, since the one-pixel outline adds a pixel and the shape must stay
        // inside its cell.
        painter.drawRect(kCheckBoxColumn, y, kGlyphCell - 1, kGlyphCell - 1);
        painter.drawEllipse(kRadioColumn, y, kGlyphCell - 1, kGlyphCell - 1);
        if (checked) {
            // The tick is two strokes, and the radio's dot is a 6-pixel disc in the outline
            // colour.
            painter.drawLine(kCheckBoxColumn + 3, y + 6, kCheckBoxColumn + 5, y + 8);
            painter.drawLine(kCheckBoxColumn + 5, y + 8, kCheckBoxColumn + 9, y + 4);
            painter.setBrush(line);
            painter.drawEllipse(kRadioColumn + 3, y + 3, 6, 6);
        }
    }
    return image;
}

} // namespace lanjie
