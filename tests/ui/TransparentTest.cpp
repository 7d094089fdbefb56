/*
 * Tests the transparent-control support. MakeTransparent takes over the painting of labels, check
 * boxes and radio buttons: it stores its settings as dynamic properties on the control and adds a
 * painter child. It refuses other kinds and leaves them untouched. On first paint the control's
 * background is copied from the parent window's picture and cached, and check and radio glyphs are
 * cut from a glyph surface image. UndoTransparent drops the take-over and the cache but keeps the
 * recorded kind. PictureWindow paints a picture whose colour encodes each pixel's position, so any
 * drawn pixel can be checked against the window pixel beneath it.
 */
#include "ui/Transparent.h"

#include "common/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <type_traits>

using namespace lanjie;
using namespace lanjie::transparent;

namespace {

// A window whose picture says where each pixel is: red = x, green = y, blue = a tint that tests
// can change after the first paint.
class PictureWindow : public QWidget
{
public:
    PictureWindow() { resize(200, 120); }
    // Red and green are the low eight bits of x and y. The 200 by 120 window never reaches 256, so
    // each window pixel's colour is unique for a given tint.
    static QRgb PixelAt(int x, int y, int tint) { return qRgb(x & 0xFF, y & 0xFF, tint); }
    int tint = 0x40;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QImage picture(size(), QImage::Format_RGB32);
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                picture.setPixel(x, y, PixelAt(x, y, tint));
        QPainter(this).drawImage(0, 0, picture);
    }
};

QImage AssetGlyphs()
{
    // Reads the glyph file from assets/files two levels above the test data directory;
    // LoadGlyphSurface falls back to the built-in surface when that file is missing or the wrong
    // size.
    return LoadGlyphSurface(std::filesystem::path(LANJIE_TEST_DATA).parent_path().parent_path() / "assets" / "files");
}

QImage Render(QWidget* control)
{
    // Converted to RGB32 so pixels compare directly with qRgb values and with cells cut by Cell.
    return control->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage Cell(const QImage& glyphs, QPoint cell)
{
    // One square glyph of kGlyphCell pixels whose top-left corner is cell, in the same format as
    // Render output.
    return glyphs.copy(QRect(cell, QSize(kGlyphCell, kGlyphCell))).convertToFormat(QImage::Format_RGB32);
}

struct Placed
{
    std::unique_ptr<PictureWindow> window = std::make_unique<PictureWindow>();
    template <typename W> W* Add(QRect geometry, const QString& text = {})
    {
        auto* w = new W(window.get());
        // Only types that can be built from a text and a parent get setText; a plain QWidget has
        // no text to set.
        if constexpr (std::is_constructible_v<W, QString, QWidget*>)
            w->setText(text);
        w->setGeometry(geometry);
        return w;
    }
};

} // namespace

// Each control kind is classified by ControlKind, and only labels, check boxes and radio buttons
// are accepted. An accepted control gets its kind and painter recorded and the requested 20-pixel
// bold font. A refused control keeps no dynamic properties, its font and its child count, and a
// null control is refused.
TEST(Transparent, ControlKindsAndRefusalsChangeNothing)
{
    const QImage glyphs = BuiltInGlyphSurface();
    struct Case
    {
        const char* name;
        std::function<QWidget*(QWidget*)> make;
        int kind;
        bool accepted;
    };
    const Case cases[] = {
        {"label", [](QWidget* p) { return new QLabel(p); }, kStatic, true},
        {"check box", [](QWidget* p) { return new QCheckBox(p); }, kCheckBox, true},
        {"radio button", [](QWidget* p) { return new QRadioButton(p); }, kRadioButton, true},
        {"push button", [](QWidget* p) { return new QPushButton(p); }, kPushButton, false},
        {"checkable push button",
         [](QWidget* p) {
             auto* b = new QPushButton(p);
             b->setCheckable(true);
             return b;
         },
         kPushButton, false},
        {"tool button", [](QWidget* p) { return new QToolButton(p); }, kPushButton, false},
        {"group box", [](QWidget* p) { return new QGroupBox(p); }, kOtherButton, false},
        {"combo box", [](QWidget* p) { return new QComboBox(p); }, kUnsupported, false},
        {"list", [](QWidget* p) { return new QListWidget(p); }, kUnsupported, false},
        {"progress bar", [](QWidget* p) { return new QProgressBar(p); }, kUnsupported, false},
        {"edit box", [](QWidget* p) { return new QLineEdit(p); }, kUnsupported, false},
        {"plain widget", [](QWidget* p) { return new QWidget(p); }, kUnsupported, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        QWidget* control = c.make(&parent);
        EXPECT_EQ(ControlKind(control), c.kind);
        const QFont fontBefore = control->font();
        const auto childrenBefore = control->children().size();
        // After the glyph surface come horizontal and vertical placement 1, no wrapping and white
        // text, then pixel size 20 and bold, which the accepted branch checks.
        EXPECT_EQ(MakeTransparent(control, glyphs, 1, 1, false, 0xFFFFFF, 20, true), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(control->property(kTypeProperty).toInt(), c.kind);
            EXPECT_NE(control->property(kProcProperty).value<quintptr>(), 0u);
            EXPECT_EQ(control->font().pixelSize(), 20);
            EXPECT_TRUE(control->font().bold());
        } else {
            EXPECT_TRUE(control->dynamicPropertyNames().isEmpty());
            EXPECT_EQ(control->font(), fontBefore);
            EXPECT_EQ(control->children().size(), childrenBefore);
        }
    }
    EXPECT_FALSE(MakeTransparent(nullptr, glyphs));
}

TEST(Transparent, DrawingFlagsFontAndColourAreStored)
{
    struct Case
    {
        int h, v;
        bool wrap;
        quint32 flags;
    };
    // The cases show how DrawFormat builds flags: start from 0x20 without wrapping or 0x10 with
    // it, then add the horizontal value and four times the vertical value. For example, 1, 2 with
    // wrapping gives 0x10 + 1 + 8 = 0x19.
    for (const Case& c : {Case{0, 0, false, 0x20}, Case{1, 1, false, 0x25}, Case{2, 2, false, 0x2A},
                          Case{0, 0, true, 0x10}, Case{1, 2, true, 0x19}}) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(DrawFormat(c.h, c.v, c.wrap), c.flags);
    }

    Placed p;
    auto* label = p.Add<QLabel>(QRect(10, 10, 100, 30), QStringLiteral("一站式"));
    // Size 0, not bold, then underline and italic: the stored font gets the default pixel size 12,
    // normal weight and both styles.
    ASSERT_TRUE(MakeTransparent(label, BuiltInGlyphSurface(), 1, 1, false, 0x0000FF, 0, false, true, true));
    EXPECT_EQ(label->property(kDrawFormatProperty).value<quint32>(), 0x25u);
    EXPECT_EQ(label->property(kTextColorProperty).value<quint32>(), 0x0000FFu);
    const auto font = label->property(kFontProperty).value<QFont>();
    EXPECT_EQ(font.pixelSize(), 12); // 0 means the default height
    EXPECT_EQ(font.weight(), QFont::Normal);
    EXPECT_TRUE(font.underline());
    EXPECT_TRUE(font.italic());
    EXPECT_TRUE(font.families().contains(QStringLiteral("宋体")));
}

TEST(Transparent, BackgroundIsTheWindowPictureBeneathTheControl)
{
    const QImage glyphs = AssetGlyphs();
    Placed p;
    auto* label = p.Add<QLabel>(QRect(30, 40, 60, 20));
    ASSERT_TRUE(MakeTransparent(label, glyphs));
    p.window->show();
    // The label sits at (30, 40), so each of its pixels must equal the window pixel at its own
    // position plus that offset.
    const QImage drawn = Render(label);
    for (QPoint at : {QPoint(0, 0), QPoint(59, 19), QPoint(17, 5)})
        EXPECT_EQ(drawn.pixel(at), PictureWindow::PixelAt(30 + at.x(), 40 + at.y(), 0x40)) << at.x() << "," << at.y();

    // Captured once: a later change of the picture is not picked up.
    p.window->tint = 0x99;
    // Pixel (5, 5) still carries the old tint 0x40, which shows the background cache is not
    // refreshed on repaint.
    EXPECT_EQ(Render(label).pixel(5, 5), PictureWindow::PixelAt(35, 45, 0x40));
}

TEST(Transparent, CheckedDisabledCheckBoxDrawsRowSevenAndTextFromFifteen)
{
    const QImage glyphs = AssetGlyphs();
    ASSERT_EQ(glyphs.size(), QSize(kGlyphWidth, kGlyphHeight));
    Placed p;
    auto* box = p.Add<QCheckBox>(QRect(20, 30, 88, 24), QStringLiteral("记住密码"));
    box->setChecked(true);
    box->setEnabled(false);
    // Right/bottom alignment and wrapping are ignored for check boxes.
    ASSERT_TRUE(MakeTransparent(box, glyphs, 2, 2, true, 0xFFFFFF));
    p.window->show();
    const QImage drawn = Render(box);
    // The glyph is centred vertically in the 24-pixel-high box, so its top is half of the spare
    // height.
    const int top = (24 - kGlyphCell) / 2;
    EXPECT_EQ(GlyphCell(kCheckBox, true, true), QPoint(0, 91));
    EXPECT_EQ(drawn.copy(0, top, kGlyphCell, kGlyphCell), Cell(glyphs, QPoint(0, 91)));

    // White text starts at x = 15, vertically centred; columns 13 and 14 stay background.
    int leftmost = 1000, topmost = 1000, bottommost = -1;
    // Collects the rows and the leftmost column of every pixel right of the glyph that differs
    // from the window beneath, which is the drawn text.
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = kGlyphCell; x < drawn.width(); ++x)
            if (drawn.pixel(x, y) != PictureWindow::PixelAt(20 + x, 30 + y, 0x40)) {
                leftmost = std::min(leftmost, x);
                topmost = std::min(topmost, y);
                bottommost = std::max(bottommost, y);
            }
    EXPECT_GE(leftmost, 15);
    EXPECT_LE(leftmost, 18);
    // Centred text in a 24-row box has top + bottom near 23, since rows run 0 to 23; a gap of up
    // to 5 allows for the glyph shapes.
    EXPECT_LT(std::abs((topmost + bottommost) - 23), 6) << topmost << " " << bottommost;
}

TEST(Transparent, GlyphCellFollowsCheckStateAndEnabled)
{
    const QImage glyphs = AssetGlyphs();
    struct Case
    {
        Qt::CheckState state;
        bool enabled;
        QPoint cell;
    };
    // Cells by state: unchecked (0, 0), checked (0, 52), disabled unchecked (0, 39), and partly
    // checked shares the checked cell.
    for (const Case& c : {Case{Qt::Unchecked, true, {0, 0}}, Case{Qt::Checked, true, {0, 52}},
                          Case{Qt::Unchecked, false, {0, 39}}, Case{Qt::PartiallyChecked, true, {0, 52}}}) {
        SCOPED_TRACE(c.cell.y());
        Placed p;
        auto* box = p.Add<QCheckBox>(QRect(0, 0, 88, 30));
        box->setTristate(true);
        box->setCheckState(c.state);
        box->setEnabled(c.enabled);
        ASSERT_TRUE(MakeTransparent(box, glyphs));
        p.window->show();
        // Row 8 is where the vertically centred glyph is expected in this 30-pixel-high box.
        EXPECT_EQ(Render(box).copy(0, 8, kGlyphCell, kGlyphCell), Cell(glyphs, c.cell));
    }
}

TEST(Transparent, RadioGlyphKeepsTheBackgroundAroundTheCircle)
{
    const QImage glyphs = AssetGlyphs();
    Placed p;
    auto* radio = p.Add<QRadioButton>(QRect(50, 60, 80, 13), QStringLiteral("选项"));
    radio->setChecked(true);
    ASSERT_TRUE(MakeTransparent(radio, glyphs));
    p.window->show();
    const QImage drawn = Render(radio);
    const QImage cell = Cell(glyphs, QPoint(32, 52));
    int keyed = 0;
    for (int y = 0; y < kGlyphCell; ++y)
        for (int x = 0; x < kGlyphCell; ++x) {
            // Only the colour bits are compared, because the alpha bytes of the two values may
            // differ. Key-coloured cell pixels must show the window, and all other pixels the
            // glyph.
            if ((cell.pixel(x, y) & 0xFFFFFF) == (kKeyColour & 0xFFFFFF)) {
                ++keyed;
                EXPECT_EQ(drawn.pixel(x, y), PictureWindow::PixelAt(50 + x, 60 + y, 0x40)) << x << "," << y;
            } else {
                EXPECT_EQ(drawn.pixel(x, y), cell.pixel(x, y)) << x << "," << y;
            }
        }
    EXPECT_GT(keyed, 0); // the corners of the cell are key colour
}

TEST(Transparent, CentredStaticTextAndClicksStillWork)
{
    Placed p;
    auto* label = p.Add<QLabel>(QRect(0, 0, 120, 40), QStringLiteral("岚捷"));
    ASSERT_TRUE(MakeTransparent(label, BuiltInGlyphSurface(), 1, 1, false, 0xFFFFFF, 16));
    auto* box = p.Add<QCheckBox>(QRect(0, 50, 88, 24), QStringLiteral("自动登录"));
    ASSERT_TRUE(MakeTransparent(box, BuiltInGlyphSurface(), 0, 0, false, 0xFFFFFF));
    p.window->show();

    const QImage drawn = Render(label);
    int left = 1000, right = -1, top = 1000, bottom = -1;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (drawn.pixel(x, y) != PictureWindow::PixelAt(x, y, 0x40)) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "no text drawn";
    // Centred text has left + right near 119 in a 120-wide label and top + bottom near 39 in a
    // 40-high one, because the last column and row are 119 and 39.
    EXPECT_LE(std::abs((left + right) - 119), 4) << left << " " << right;
    EXPECT_LE(std::abs((top + bottom) - 39), 6) << top << " " << bottom;

    // Taking over the painting must leave input alone: a click still toggles the box.
    box->click();
    EXPECT_TRUE(box->isChecked());
}

TEST(Transparent, SecondCallReplacesSettingsWithoutTakingOverTwice)
{
    Placed p;
    auto* box = p.Add<QCheckBox>(QRect(0, 0, 88, 24), QStringLiteral("本地登录"));
    ASSERT_TRUE(MakeTransparent(box, BuiltInGlyphSurface(), 0, 0, false, 0xFFFFFF));
    const auto painter = box->property(kProcProperty).value<quintptr>();
    const auto children = box->children().size();
    ASSERT_TRUE(MakeTransparent(box, BuiltInGlyphSurface(), 0, 0, true, 0x123456, 14));
    // The second call keeps the same painter and child count but replaces colour and flags:
    // placement 0, 0 with wrapping gives 0x10.
    EXPECT_EQ(box->property(kProcProperty).value<quintptr>(), painter);
    EXPECT_EQ(box->children().size(), children);
    EXPECT_EQ(box->property(kTextColorProperty).value<quint32>(), 0x123456u);
    EXPECT_EQ(box->property(kDrawFormatProperty).value<quint32>(), 0x10u);
}

TEST(Transparent, UndoAndDestroyDropTheTakeOverAndTheCache)
{
    Placed p;
    auto* box = p.Add<QCheckBox>(QRect(0, 0, 88, 24), QStringLiteral("记住密码"));
    ASSERT_TRUE(MakeTransparent(box, BuiltInGlyphSurface(), 0, 0, false, 0xFFFFFF));
    p.window->show();
    Render(box);
    ASSERT_TRUE(box->property(kCacheProperty).isValid());
    ASSERT_TRUE(box->property(kBitmapProperty).isValid());
    ASSERT_TRUE(box->property(kOldBitmapProperty).isValid());

    // Undo clears the painter record and the three cache properties and removes the painter child,
    // yet kTypeProperty keeps the recorded kind.
    UndoTransparent(box);
    EXPECT_EQ(box->property(kProcProperty).value<quintptr>(), 0u);
    for (const char* name : {kCacheProperty, kBitmapProperty, kOldBitmapProperty})
        EXPECT_FALSE(box->property(name).isValid()) << name;
    EXPECT_EQ(box->property(kTypeProperty).toInt(), kCheckBox);
    EXPECT_TRUE(box->children().isEmpty());
    // Its own painting is back: the check-box glyph from the picture is no longer there.
    EXPECT_NE(Render(box).copy(0, 5, kGlyphCell, kGlyphCell), Cell(BuiltInGlyphSurface(), QPoint(0, 0)));

    // Made transparent again, it captures a fresh background; destroying it takes the painter along.
    ASSERT_TRUE(MakeTransparent(box, BuiltInGlyphSurface()));
    // Taking over again adds a new painter as the only child; the QPointer shows that deleting the
    // box destroys it too, as Qt deletes children with their parent.
    QPointer<QObject> painter = box->children().value(0);
    ASSERT_FALSE(painter.isNull());
    Render(box);
    EXPECT_TRUE(box->property(kCacheProperty).isValid());
    delete box;
    EXPECT_TRUE(painter.isNull());
    p.window->grab(); // the window still paints without it
}

TEST(Transparent, GlyphSurfaceFallsBackToTheBuiltInPicture)
{
    test::TempDir dir;
    EXPECT_EQ(LoadGlyphSurface(dir.Path()), BuiltInGlyphSurface()); // missing file
    QImage(10, 10, QImage::Format_RGB32).save(QString::fromStdString((dir / kGlyphFileName).string()), "BMP");
    // A 10 by 10 image under kGlyphFileName has the right name but not kGlyphWidth by
    // kGlyphHeight, so it is rejected as well.
    EXPECT_EQ(LoadGlyphSurface(dir.Path()), BuiltInGlyphSurface()); // wrong size
    const QImage assets = AssetGlyphs();
    EXPECT_EQ(assets.size(), QSize(kGlyphWidth, kGlyphHeight));
    // The asset surface differs from the built-in one, so the asset-based tests above really use
    // the loaded file.
    EXPECT_NE(assets, BuiltInGlyphSurface());
    // Both keep the key colour around the radio glyphs.
    for (const QImage& glyphs : {assets, BuiltInGlyphSurface()})
        EXPECT_EQ(glyphs.pixel(kRadioColumn, 0) & 0xFFFFFF, kKeyColour & 0xFFFFFF);
}
