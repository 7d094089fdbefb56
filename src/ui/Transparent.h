#pragma once
// Labels, check boxes and radio buttons drawn transparently over their window's background
// picture.
//
// A control made transparent keeps working as before (clicks, keys, check state); only its
// painting is taken over: at its first paint it captures what its window painted beneath it,
// and every paint then copies that background, draws the check-box or radio glyph from the
// glyph surface and draws its text in its own colour and font. All per-control state is kept in
// dynamic properties of the control itself, under the names below (tools and older settings
// know them), so the feature needs no table of its own and no global.
//
// The glyph surface is one 72 x 198 picture of 13 x 13 cells, loaded once at start-up and passed
// by reference to every call; each control keeps a shared handle on those same pixels.

#include <QImage>
#include <QPoint>
#include <QtGlobal>

#include <filesystem>

class QWidget;

namespace lanjie {

namespace transparent {
inline constexpr char kTypeProperty[] = "NimboTranSparentType";
inline constexpr char kDrawFormatProperty[] = "NimboTranSparent_DrawFormat";
inline constexpr char kTextColorProperty[] = "NimboTranSparent_TextColor";
inline constexpr char kFontProperty[] = "NimboTranSparent_hFont";
inline constexpr char kProcProperty[] = "NimboTranSparentProc";
inline constexpr char kCacheProperty[] = "NimboTranSparent_CacheDC";
inline constexpr char kBitmapProperty[] = "NimboTranSparent_Bitmap";
inline constexpr char kOldBitmapProperty[] = "NimboTranSparent_OldBitmap";

// Control kinds.
inline constexpr int kUnsupported = 0;
inline constexpr int kStatic = 1;
inline constexpr int kPushButton = 3;
inline constexpr int kOtherButton = 4; // group boxes
inline constexpr int kCheckBox = 5;
inline constexpr int kRadioButton = 6;

// Text drawing flags, stored as the classic DrawText values.
inline constexpr quint32 kLeft = 0x0, kCenter = 0x1, kRight = 0x2;
inline constexpr quint32 kTop = 0x0, kVCenter = 0x4, kBottom = 0x8;
inline constexpr quint32 kWordBreak = 0x10, kSingleLine = 0x20;

// The glyph picture.
inline constexpr int kGlyphWidth = 72;
inline constexpr int kGlyphHeight = 198;
inline constexpr int kGlyphCell = 13;
inline constexpr int kCheckBoxColumn = 0;
inline constexpr int kRadioColumn = 32;
inline constexpr QRgb kKeyColour = 0xFFFF00FF; // magenta around the round glyphs
inline constexpr char kGlyphFileName[] = "glyphs.bmp";
} // namespace transparent

// The kind of a control: label 1; push button (also a checkable push button) 3; check box 5;
// radio button 6; group box 4; everything else (edit boxes, combo and list boxes, progress
// bars, ...) 0. Only kinds 1, 5 and 6 can be made transparent.
int ControlKind(const QWidget* control);

// Text drawing flags for the alignment codes (horizontal 0 left, 1 centre, 2 right; vertical
// 0 top, 1 centre, 2 bottom) and word wrapping (else a single line).
quint32 DrawFormat(int horizontalAlignment, int verticalAlignment, bool wordWrap);

// Top-left corner of the glyph cell for a check box (kind 5) or radio button (kind 6).
QPoint GlyphCell(int kind, bool checked, bool disabled);

// Makes the control transparent over its window's picture. Returns false, changing nothing, for
// a null control or one of an unsupported kind. Calling it again replaces kind, flags, colour and
// font but does not take over the painting twice. textColor is 0x00BBGGRR; fontHeight 0 means 12.
bool MakeTransparent(QWidget* control, const QImage& glyphs, int horizontalAlignment = 0, int verticalAlignment = 0,
                     bool wordWrap = false, quint32 textColor = 0, int fontHeight = 12, bool bold = false,
                     bool underline = false, bool italic = false);

// Gives the control its own painting back and drops the captured background; the kind, flags,
// colour and font properties stay. Destroying a transparent control does the same.
void UndoTransparent(QWidget* control);

// The glyph surface: glyphs.bmp from the program folder, or, when that file is missing or not a
// 72 x 198 picture, the same layout drawn here so the check boxes still show their state.
QImage LoadGlyphSurface(const std::filesystem::path& programFolder);
QImage BuiltInGlyphSurface();

} // namespace lanjie
