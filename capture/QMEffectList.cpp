/*
 * Keeps the logo records in a vector and mirrors each edit to the running effects filter when one
 * is set. The two logo sets go through itemForSet, which reuses the item with that ID or appends a
 * new one, and then through send, which calls AddEffect for a new item and UpdateEffect for an
 * existing one. Every other edit only changes an item that already exists and does nothing for an
 * unknown ID. Each record's text fields are set from the handle() of QMEffectText members of the
 * same item, so a text and its handle are always reassigned together.
 */
#include "QMEffectList.h"

namespace {

// Copies exactly s.size() UTF-16 units from the QString into a std::u16string, so any terminator
// is left out.
QMEffectText textOf(const QString& s) {
    return QMEffectText(
        std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size())));
}

} // namespace

// Linear search in list order. If IDs are duplicated, the first matching item wins.
const CQMEffect_Main* TQMEffectList::Find(int ID) const {
    for (const CQMEffect_Main& item : items_) {
        if (item.Effect.ID == ID)
            return &item;
    }
    return nullptr;
}

// Built on Find, so the edit methods and the public lookup always agree on which item matches an
// ID.
CQMEffect_Main* TQMEffectList::find(int ID) {
    return const_cast<CQMEffect_Main*>(Find(ID));
}

void TQMEffectList::AddAllTo(IQMEffects* filter) const {
    if (!filter)
        return;
    for (const CQMEffect_Main& item : items_)
        filter->AddEffect(item.Effect);
}

// A new item gets only its ID and Arial as the font. Its record's FontName comes from the item's
// own text, so the record never points to a font text outside the item.
CQMEffect_Main& TQMEffectList::itemForSet(int ID, bool& added) {
    if (CQMEffect_Main* item = find(ID)) {
        added = false;
        return *item;
    }
    added = true;
    CQMEffect_Main& item = items_.emplace_back();
    item.Effect.ID = ID;
    item.FontName = textOf(QStringLiteral("Arial"));
    item.Effect.FontName = item.FontName.handle();
    return item;
}

// With no filter set, the edit stays only in the list. It reaches a filter later through AddAllTo.
void TQMEffectList::send(const CQMEffect_Main& item, bool added) {
    if (!filter_)
        return;
    if (added)
        filter_->AddEffect(item.Effect);
    else
        filter_->UpdateEffect(item.Effect);
}

void TQMEffectList::sendUpdate(const CQMEffect_Main* item) {
    if (item)
        send(*item, false);
}

// Kind 0 marks a text logo. Each call resets the text, font and style. It also resets DrawingFlag
// and DrawingOption1 to fixed values, so repeating this set overrides an earlier Text_Logo_Options
// call.
void TQMEffectList::Text_Logo_Set(int ID, bool Enabled, std::int64_t Value1, std::int64_t Value2,
                                  const QString& Text, int Left, int Top, const QString& FontName,
                                  int FontSize, bool Bold, bool Italic, bool Underline,
                                  bool StrikeOut, int FontColor) {
    bool added = false;
    CQMEffect_Main& item = itemForSet(ID, added);
    CQMEffect& e = item.Effect;
    e.Kind = 0;
    e.Enabled = Enabled;
    e.Value1 = Value1;
    e.Value2 = Value2;
    item.Text = textOf(Text);
    e.Text = item.Text.handle();
    e.TextLeft = Left;
    e.TextTop = Top;
    item.FontName = textOf(FontName);
    e.FontName = item.FontName.handle();
    e.FontSize = FontSize;
    e.Bold = Bold;
    e.Italic = Italic;
    e.Underline = Underline;
    e.StrikeOut = StrikeOut;
    e.TextColor = std::uint32_t(FontColor);
    e.DrawingFlag = 1;
    e.DrawingOption1 = 16777215;
    send(item, added);
}

// Kind 1 marks a picture logo, and PictureMode is always 3 here. The text fields of an earlier
// text logo with the same ID stay in the record untouched.
void TQMEffectList::Graphic_Logo_Set(const QString& FileName, int ID, std::int64_t Value1,
                                     std::int64_t Value2, bool Enabled, int Left, int Top,
                                     int Value3, int Transparency, int TransparentColor,
                                     bool UseTransparentColor) {
    bool added = false;
    CQMEffect_Main& item = itemForSet(ID, added);
    CQMEffect& e = item.Effect;
    e.Kind = 1;
    e.Enabled = Enabled;
    e.Value1 = Value1;
    e.Value2 = Value2;
    item.PictureFileName = textOf(FileName);
    e.PictureFileName = item.PictureFileName.handle();
    e.PictureLeft = Left;
    e.PictureTop = Top;
    e.PictureMode = 3;
    e.PictureValue3 = Value3;
    e.PictureTransparency = Transparency;
    e.TransparentColor = std::uint32_t(TransparentColor);
    e.UseTransparentColor = UseTransparentColor;
    send(item, added);
}

void TQMEffectList::Text_Logo_Size(int ID, bool UseSize, int Width, int Height) {
    CQMEffect_Main* item = find(ID);
    if (!item)
        return;
    // When UseSize is false, both sizes are stored as 0.
    item->Effect.BoxWidth = UseSize ? Width : 0;
    item->Effect.BoxHeight = UseSize ? Height : 0;
    sendUpdate(item);
}

void TQMEffectList::Text_Logo_Options(int ID, bool Flag, int Option1, std::uint8_t Option2,
                                      std::uint8_t Option3, std::uint8_t Option4,
                                      std::uint8_t Option5, std::uint8_t Option6) {
    CQMEffect_Main* item = find(ID);
    if (!item)
        return;
    CQMEffect& e = item->Effect;
    e.DrawingFlag = Flag;
    e.DrawingOption1 = Option1;
    e.DrawingOption2 = Option2;
    e.DrawingOption3 = Option3;
    e.DrawingOption4 = Option4;
    e.DrawingOption5 = Option5;
    e.DrawingOption6 = Option6;
    sendUpdate(item);
}

void TQMEffectList::Text_Logo_Transparency(int ID, int Transparency) {
    CQMEffect_Main* item = find(ID);
    if (!item)
        return;
    item->Effect.Transparency = Transparency;
    sendUpdate(item);
}

void TQMEffectList::Text_Logo_Gradient(int ID, bool Enabled, int Mode, int Color1, int Color2) {
    CQMEffect_Main* item = find(ID);
    if (!item)
        return;
    CQMEffect& e = item->Effect;
    e.GradientOn = Enabled;
    e.GradientMode = Mode;
    e.GradientColor1 = std::uint32_t(Color1);
    e.GradientColor2 = std::uint32_t(Color2);
    sendUpdate(item);
}

void TQMEffectList::Text_Logo_Border(int ID, int Mode, int Color1, int Color2, int Size1,
                                     int Size2) {
    CQMEffect_Main* item = find(ID);
    if (!item)
        return;
    CQMEffect& e = item->Effect;
    // A byte in the record: anything wider would alias a real mode, so it is no mode.
    e.BorderMode = (Mode >= 0 && Mode <= 255) ? std::uint8_t(Mode) : 0;
    e.BorderColor1 = std::uint32_t(Color1);
    e.BorderColor2 = std::uint32_t(Color2);
    e.BorderSize1 = Size1;
    e.BorderSize2 = Size2;
    sendUpdate(item);
}

void TQMEffectList::Text_Logo_Rotation(int ID, int RotationMode, int FlipMode) {
    CQMEffect_Main* item = find(ID);
    if (!item)
        return;
    item->Effect.RotationMode = RotationMode;
    item->Effect.FlipMode = FlipMode;
    sendUpdate(item);
}

void TQMEffectList::Text_Logo_Background(int ID, bool Enabled, int Value1, int Left, int Top,
                                         int Width, int Height, int Color) {
    CQMEffect_Main* item = find(ID);
    if (!item)
        return;
    CQMEffect& e = item->Effect;
    e.BackgroundOn = Enabled;
    e.BackgroundValue1 = Value1;
    e.BackgroundLeft = Left;
    e.BackgroundTop = Top;
    e.BackgroundWidth = Width;
    e.BackgroundHeight = Height;
    e.BackgroundColor = std::uint32_t(Color);
    sendUpdate(item);
}

void TQMEffectList::Enable(int ID, bool Enabled) {
    CQMEffect_Main* item = find(ID);
    if (!item)
        return;
    item->Effect.Enabled = Enabled;
    sendUpdate(item);
}

// Only the first matching item is removed. The filter is still told to delete the ID even when no
// item matched.
void TQMEffectList::Delete(int ID) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->Effect.ID == ID) {
            items_.erase(it);
            break;
        }
    }
    if (filter_)
        filter_->DeleteEffect(ID);
}
