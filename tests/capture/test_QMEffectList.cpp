// The effect list: what each Effects_* edit writes into the record, and what reaches a
// running filter (add for a new ID, update for a known one, delete).
#include "QMEffectList.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A filter's control that writes down the calls; like a filter, it copies the text when
// it is called.
struct Calls final : IQMEffects {
    // One entry per call, "add N", "update N" or "delete N", in call order; the tests compare the
    // whole vector.
    std::vector<std::string> log;
    // The record given to each add or update; deletes append nothing here, so after a delete these
    // indexes trail the log's.
    std::vector<CQMEffect> records;
    // The text each add or update pointed at, read during the call, so a later refill or delete
    // cannot change what was recorded.
    std::vector<std::u16string> texts;
    HRESULT AddEffect(CQMEffect e) override {
        log.push_back("add " + std::to_string(e.ID));
        records.push_back(e);
        // Read now: the handle stops resolving once the list refills or drops the item, as
        // TextsLiveAsLongAsTheirItem shows.
        texts.push_back(QMEffectTexts().Text(e.Text));
        return S_OK;
    }
    HRESULT UpdateEffect(CQMEffect e) override {
        log.push_back("update " + std::to_string(e.ID));
        records.push_back(e);
        texts.push_back(QMEffectTexts().Text(e.Text));
        return S_OK;
    }
    HRESULT DeleteEffect(std::int32_t id) override {
        log.push_back("delete " + std::to_string(id));
        return S_OK;
    }
};

// A fresh QMEffectTexts resolves handles the list made; a released handle reads as an empty
// string.
std::u16string textOf(std::uint32_t handle) {
    return QMEffectTexts().Text(handle);
}

// Sets a text logo with fixed values: Value1 5, Value2 6, position 10,20, a 12-point font, bold
// and underline on, italic and strike-out off, colour 0x123456.
void caption(TQMEffectList& list, int id, const QString& text) {
    list.Text_Logo_Set(id, true, 5, 6, text, 10, 20, QStringLiteral("Tahoma"), 12, true, false,
                       true, false, 0x123456);
}

// Only the picture arguments are given, so every other field must hold the record's defaults, such
// as font size 32, transparency 255 and border sizes 1, and every gap between fields must be zero.
TEST(QMEffectList, ANewRecordHasTheDefaultsAndEveryUnnamedByteZero) {
    TQMEffectList list;
    list.Graphic_Logo_Set(QStringLiteral("/tmp/w.png"), 4, 0, 0, true, 1, 2, 7, 200, 0xFFFFFF,
                          true);
    const CQMEffect& e = list.Find(4)->Effect;
    EXPECT_EQ(e.Kind, 1);
    EXPECT_EQ(e.PictureMode, 3);
    EXPECT_EQ(e.DrawingFlag, 1);
    EXPECT_EQ(e.FontSize, 32);
    EXPECT_EQ(e.Transparency, 255);
    EXPECT_EQ(e.BorderSize1, 1);
    EXPECT_EQ(e.BorderSize2, 1);
    EXPECT_EQ(e.DrawingOption1, 0);
    EXPECT_EQ(textOf(e.FontName), u"Arial");
    EXPECT_EQ(textOf(e.PictureFileName), u"/tmp/w.png");
    EXPECT_EQ(e.PictureLeft, 1);
    EXPECT_EQ(e.PictureValue3, 7);
    EXPECT_EQ(e.PictureTransparency, 200);
    EXPECT_EQ(e.UseTransparentColor, 1);
    // The bytes no field names.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&e);
    // Half-open [from, to) ranges: {32, 88} covers the 56 bytes at offsets 32 to 87.
    const std::pair<int, int> unnamed[] = {{1, 4},     {9, 16},    {32, 88},
                                           {97, 100},  {126, 128}, {161, 164},
                                           {177, 180}, {197, 200}, {249, 252}};
    for (auto [from, to] : unnamed)
        for (int i = from; i < to; ++i)
            EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

// e refers into the item, so each check sees the record after the latest edit; each edit takes the
// ID first and writes only its own fields.
TEST(QMEffectList, EachEditWritesItsFields) {
    TQMEffectList list;
    caption(list, 2, QStringLiteral("Hello"));
    const CQMEffect& e = list.Find(2)->Effect;
    EXPECT_EQ(e.Kind, 0);
    EXPECT_EQ(e.Enabled, 1);
    EXPECT_EQ(e.Value1, 5);
    EXPECT_EQ(e.Value2, 6);
    EXPECT_EQ(textOf(e.Text), u"Hello");
    EXPECT_EQ(textOf(e.FontName), u"Tahoma");
    EXPECT_EQ(e.TextLeft, 10);
    EXPECT_EQ(e.TextTop, 20);
    EXPECT_EQ(e.FontSize, 12);
    EXPECT_EQ(e.Bold, 1);
    EXPECT_EQ(e.Italic, 0);
    EXPECT_EQ(e.Underline, 1);
    EXPECT_EQ(e.StrikeOut, 0);
    EXPECT_EQ(e.TextColor, 0x123456u);
    // A caption turns drawing on with DrawingOption1 0xFFFFFF; Text_Logo_Options below writes both
    // differently.
    EXPECT_EQ(e.DrawingFlag, 1);
    EXPECT_EQ(e.DrawingOption1, 16777215);

    list.Text_Logo_Size(2, true, 30, 40);
    EXPECT_EQ(e.BoxWidth, 30);
    EXPECT_EQ(e.BoxHeight, 40);
    // With the flag false the size is cleared to 0 even though 30 and 40 are passed.
    list.Text_Logo_Size(2, false, 30, 40);
    EXPECT_EQ(e.BoxWidth, 0);
    EXPECT_EQ(e.BoxHeight, 0);
    list.Text_Logo_Options(2, false, 255, 1, 2, 3, 4, 5);
    EXPECT_EQ(e.DrawingFlag, 0);
    EXPECT_EQ(e.DrawingOption1, 255);
    EXPECT_EQ(e.DrawingOption2, 1);
    EXPECT_EQ(e.DrawingOption3, 2);
    EXPECT_EQ(e.DrawingOption4, 3);
    EXPECT_EQ(e.DrawingOption5, 4);
    EXPECT_EQ(e.DrawingOption6, 5);
    list.Text_Logo_Transparency(2, 128);
    EXPECT_EQ(e.Transparency, 128);
    list.Text_Logo_Gradient(2, true, 3, 0x11, 0x22);
    EXPECT_EQ(e.GradientOn, 1);
    EXPECT_EQ(e.GradientMode, 3);
    EXPECT_EQ(e.GradientColor1, 0x11u);
    EXPECT_EQ(e.GradientColor2, 0x22u);
    list.Text_Logo_Border(2, 7, 0x33, 0x44, 2, 3);
    EXPECT_EQ(e.BorderMode, 7);
    EXPECT_EQ(e.BorderColor1, 0x33u);
    EXPECT_EQ(e.BorderColor2, 0x44u);
    EXPECT_EQ(e.BorderSize1, 2);
    EXPECT_EQ(e.BorderSize2, 3);
    list.Text_Logo_Border(2, 260, 0, 0, 1, 1); // wider than its byte: no mode, not mode 4
    EXPECT_EQ(e.BorderMode, 0);
    list.Text_Logo_Rotation(2, 1, 3);
    EXPECT_EQ(e.RotationMode, 1);
    EXPECT_EQ(e.FlipMode, 3);
    list.Text_Logo_Background(2, true, 9, 1, 2, 3, 4, 0xABCDEF);
    EXPECT_EQ(e.BackgroundOn, 1);
    EXPECT_EQ(e.BackgroundValue1, 9);
    EXPECT_EQ(e.BackgroundLeft, 1);
    EXPECT_EQ(e.BackgroundTop, 2);
    EXPECT_EQ(e.BackgroundWidth, 3);
    EXPECT_EQ(e.BackgroundHeight, 4);
    EXPECT_EQ(e.BackgroundColor, 0xABCDEFu);
    list.Enable(2, false);
    EXPECT_EQ(e.Enabled, 0);

    // A second set refills the logo and keeps the rest.
    caption(list, 2, QStringLiteral("Again"));
    // Setting a known ID again refills that item in place, so the list still holds one item.
    EXPECT_EQ(list.Items().size(), 1u);
    EXPECT_EQ(textOf(list.Find(2)->Effect.Text), u"Again");
    // RotationMode survives the refill, while DrawingOption1 returns to the caption's 16777215
    // rather than the 255 that Text_Logo_Options wrote.
    EXPECT_EQ(list.Find(2)->Effect.RotationMode, 1);
    EXPECT_EQ(list.Find(2)->Effect.DrawingOption1, 16777215);
}

// Edits naming an ID not in the list are dropped: no item appears and the filter hears nothing.
TEST(QMEffectList, EditsOfAnUnknownIdDoNothing) {
    TQMEffectList list;
    Calls filter;
    list.SetFilter(&filter);
    list.Text_Logo_Size(9, true, 1, 1);
    list.Text_Logo_Transparency(9, 1);
    list.Text_Logo_Rotation(9, 1, 1);
    list.Enable(9, true);
    EXPECT_TRUE(list.Items().empty());
    EXPECT_TRUE(filter.log.empty());
}

// What a running filter hears: a set of a new ID adds it, everything else updates the
// whole record, a delete deletes; without a filter the list alone changes.
TEST(QMEffectList, ARunningFilterHearsEveryEdit) {
    // Trace: AddAllTo replays the existing 2 as "add 2"; 3 is new, so its set adds it; 2 and 3 are
    // then known, so the refill and the rotation update; 4 is new; the delete of 2 comes last.
    TQMEffectList list;
    caption(list, 2, QStringLiteral("Before"));
    Calls filter;
    // AddAllTo hands the current items to the filter as adds; SetFilter then routes each later
    // edit to it.
    list.AddAllTo(&filter);
    list.SetFilter(&filter);
    caption(list, 3, QStringLiteral("Time"));
    caption(list, 2, QStringLiteral("After"));
    list.Text_Logo_Rotation(3, 2, 0);
    list.Graphic_Logo_Set(QStringLiteral("w.png"), 4, 0, 0, true, 0, 0, 0, 255, 0, false);
    list.Delete(2);
    EXPECT_EQ(filter.log, (std::vector<std::string>{"add 2", "add 3", "update 2", "update 3",
                                                    "add 4", "delete 2"}));
    // texts[2] belongs to "update 2", sent after the refill, so it holds the new caption.
    EXPECT_EQ(filter.texts[2], u"After");
    // records[3] belongs to "update 3": a rotation edit sends the whole record, carrying
    // RotationMode 2.
    EXPECT_EQ(filter.records[3].RotationMode, 2);
    EXPECT_EQ(list.Items().size(), 2u);
    EXPECT_EQ(list.Find(2), nullptr);

    // With no filter set, Delete changes only the list, so the log keeps its six entries.
    list.SetFilter(nullptr);
    list.Delete(3);
    EXPECT_EQ(filter.log.size(), 6u);
    Calls next;
    list.AddAllTo(&next);
    EXPECT_EQ(next.log, (std::vector<std::string>{"add 4"}));
}

// A text handle resolves while its item holds that text; refilling the item or destroying the list
// releases it, and a released handle reads as empty.
TEST(QMEffectList, TextsLiveAsLongAsTheirItem) {
    std::uint32_t handle = 0;
    {
        TQMEffectList list;
        caption(list, 2, QStringLiteral("Kept"));
        handle = list.Find(2)->Effect.Text;
        caption(list, 3, QStringLiteral("Other")); // the list grows; handles stay
        EXPECT_EQ(textOf(handle), u"Kept");
        caption(list, 2, QStringLiteral("New"));
        EXPECT_EQ(textOf(handle), u""); // the old text went with the refill
        handle = list.Find(2)->Effect.Text;
    }
    EXPECT_EQ(textOf(handle), u"");
}

} // namespace
