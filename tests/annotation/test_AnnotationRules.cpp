// The annotation rules on plain values: the history of typed texts, the
// date/time preview, the boxes of the 3 x 3 grid with rotation, and when the
// date/time text is refreshed.

#include "AnnotationRules.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <ostream>

// Lets Google Test print a TRect in a failed EXPECT_EQ as (Left, Top, Right, Bottom) instead of
// its raw bytes; it stays outside the anonymous namespace, since the printer is looked up by
// argument.
inline void PrintTo(const TRect& r, std::ostream* os) {
    *os << '(' << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ')';
}

namespace {

// Gives p1 to p<count> in that order, so in a full history of twelve p12 is the oldest; a count of
// 0 gives an empty list.
QStringList numbered(int count) {
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << QStringLiteral("p%1").arg(i);
    return out;
}

} // namespace

TEST(AnnotationRules, HistoryKeepsTwelveCurrentFirstNoCopies) {
    const struct {
        const char* what;
        QStringList before;
        QString text;
        QStringList after;
    } cases[] = {
        {"new text goes first", {"a", "b"}, "c", {"c", "a", "b"}},
        {"known text moves to the top", {"a", "b", "c"}, "c", {"c", "a", "b"}},
        {"current text stays once", {"a", "b"}, "a", {"a", "b"}},
        {"every copy goes", {"a", "x", "b", "x"}, "x", {"x", "a", "b"}},
        {"empty text changes nothing", {"a", "b"}, "", {"a", "b"}},
        {"into an empty history", {}, "a", {"a"}},
        {"case counts", {"yyyy"}, "YYYY", {"YYYY", "yyyy"}},
        {"blanks count", {"a"}, "a ", {"a ", "a"}},
        {"thirteenth drops the oldest", numbered(12), "new", QStringList{"new"} + numbered(11)},
        {"known text in a full history keeps all others", numbered(12), "p12",
         QStringList{"p12"} + numbered(11)},
        {"longer history is cut to twelve", numbered(20), "p5",
         QStringList{"p5", "p1", "p2", "p3", "p4", "p6", "p7", "p8", "p9", "p10", "p11"}},
    };
    // Each case starts from its own copy of before; besides the exact list, every result must hold
    // at most twelve texts. Example: twenty texts and p5 give p5 first, then p1 to p4 and p6 to
    // p11, cut to twelve.
    for (const auto& c : cases) {
        QStringList history = c.before;
        UpdateHistory(history, c.text);
        EXPECT_EQ(history, c.after) << c.what;
        EXPECT_LE(history.size(), 12) << c.what;
    }
}

TEST(AnnotationRules, PreviewPatternAndText) {
    // 14:05:09 on 2026-03-07; as the cases show, mm is the month and nn the minutes, and 03 and 05
    // tell the two apart.
    const QDateTime moment(QDate(2026, 3, 7), QTime(14, 5, 9));
    const struct {
        bool showDate;
        QString date;
        bool showTime;
        QString time;
        bool timeFirst;
        QString pattern, text;
    } cases[] = {
        {true, "yyyy-mm-dd", false, "hh:nn:ss", false, "yyyy-mm-dd", "2026-03-07"},
        {false, "yyyy-mm-dd", true, "hh:nn:ss", false, "hh:nn:ss", "14:05:09"},
        {true, "yyyy-mm-dd", true, "hh:nn:ss", false, "yyyy-mm-dd hh:nn:ss", "2026-03-07 14:05:09"},
        {true, "yyyy-mm-dd", true, "hh:nn:ss", true, "hh:nn:ss yyyy-mm-dd", "14:05:09 2026-03-07"},
        // Neither shown: the label is emptied.
        {false, "yyyy-mm-dd", false, "hh:nn:ss", true, "", ""},
        // An empty list text is no pattern: nothing to show.
        {true, "", false, "hh:nn:ss", false, "", ""},
        {true, "  ", true, "", true, "", ""},
        // Time first with no date: no stray blank.
        {false, "yyyy", true, "nn", true, "nn", "05"},
        {true, " d.m.yy ", false, "", false, "d.m.yy", "7.3.26"},
    };
    for (const auto& c : cases) {
        // Blanks around a list text are trimmed and an all-blank text counts as empty: " d.m.yy "
        // becomes d.m.yy, giving 7.3.26, while "  " with an empty time gives neither pattern nor
        // text.
        const QString pattern = PreviewPattern(c.showDate, c.date, c.showTime, c.time, c.timeFirst);
        EXPECT_EQ(pattern, c.pattern) << c.date.toStdString() << " / " << c.time.toStdString();
        EXPECT_EQ(PreviewText(pattern, moment), c.text) << pattern.toStdString();
    }
}

TEST(AnnotationRules, StoredIndexesOutsideTheirListsMeanTheFirst) {
    const struct {
        int value, count, shown;
    } indexes[] = {{0, 4, 0}, {3, 4, 3}, {4, 4, 0}, {-1, 4, 0}, {7, 8, 7}, {8, 8, 0}, {0, 0, 0}};
    // An index is kept only in 0 to count - 1, otherwise it becomes 0, which is also the answer
    // for an empty list; a position is kept only in 1 to 9, otherwise it becomes 1.
    for (const auto& c : indexes)
        EXPECT_EQ(ListIndexOrFirst(c.value, c.count), c.shown) << c.value << " of " << c.count;
    const struct {
        int stored, shown;
    } positions[] = {{1, 1}, {5, 5}, {9, 9}, {0, 1}, {10, 1}, {-3, 1}};
    for (const auto& c : positions)
        EXPECT_EQ(PositionOrFirst(c.stored), c.shown) << c.stored;
}

TEST(AnnotationRules, BoxByPositionAndRotation) {
    // A 100 x 20 text in a 640 x 480 picture.
    const struct {
        int position, rotation;
        TRect box;
    } cases[] = {
        {1, 0, {0, 0, 100, 20}},
        {2, 0, {270, 0, 370, 20}},
        {3, 0, {540, 0, 640, 20}},
        {4, 0, {0, 230, 100, 250}},
        {5, 0, {270, 230, 370, 250}},
        {6, 0, {540, 230, 640, 250}},
        {7, 0, {0, 460, 100, 480}},
        {8, 0, {270, 460, 370, 480}},
        {9, 0, {540, 460, 640, 480}},
        // Quarter turns make the box th wide and tw high.
        {9, 1, {620, 380, 640, 480}},
        {9, 3, {620, 380, 640, 480}},
        {5, 1, {310, 190, 330, 290}},
        {1, 3, {0, 0, 20, 100}},
        {9, 2, {540, 460, 640, 480}},
        // Out-of-range stored values: position 1, no turn.
        {0, 0, {0, 0, 100, 20}},
        {12, 7, {0, 0, 100, 20}},
    };
    // Columns put the left edge at 0, (640 - 100) / 2 = 270 or 640 - 100 = 540, rows the top at 0,
    // 230 or 460. Rotations 1 and 3 swap the size to 20 x 100, so position 9 lands at {620, 380,
    // 640, 480}; rotation 2 keeps 100 x 20. Position 12 with rotation 7 falls back to position 1
    // upright.
    for (const auto& c : cases)
        EXPECT_EQ(AnnotationBox(c.position, c.rotation, 100, 20, 640, 480), c.box)
            << "position " << c.position << " rotation " << c.rotation;
}

TEST(AnnotationRules, BoxLargerThanThePictureAndOddSizes) {
    const struct {
        int position, w, h, regionW, regionH;
        TRect box;
    } cases[] = {
        // Centred halves round towards zero, also when negative.
        {5, 101, 21, 640, 480, {269, 229, 370, 250}},
        {5, 200, 50, 101, 51, {-49, 0, 151, 50}},
        {9, 200, 50, 100, 40, {-100, -10, 100, 40}},
        {2, 7, 3, 8, 8, {0, 0, 7, 3}},
        {1, 0, 0, 640, 480, {0, 0, 0, 0}},
    };
    // Example: 101 x 21 centred in 640 x 480 gives left (640 - 101) / 2 = 269 and top 229; 200
    // wide in 101 gives (101 - 200) / 2 = -49, not -50. A box larger than the picture is not
    // clamped, and a zero size gives an empty box at the corner.
    for (const auto& c : cases)
        EXPECT_EQ(AnnotationBox(c.position, 0, c.w, c.h, c.regionW, c.regionH), c.box)
            << c.position << ": " << c.w << "x" << c.h << " in " << c.regionW << "x" << c.regionH;
}

TEST(AnnotationRules, DateTimeRefreshOncePerSecondOrPerDay) {
    // The timer ticks every second while the time is shown, otherwise once a minute.
    EXPECT_EQ(AnnotationTimerInterval(true), 1000);
    EXPECT_EQ(AnnotationTimerInterval(false), 60000);
    const QDate today(2026, 3, 7);
    const struct {
        bool showTime;
        QDate last;
        bool due;
    } cases[] = {
        {false, QDate(), true},           // the first tick
        {false, today, false},            // the same day
        {false, today.addDays(-1), true}, // a new day
        {false, today.addYears(-1), true},
        {true, today, true}, // the time changes every tick
        {true, QDate(), true},
    };
    // Without the time, a refresh is due only when the last written date is unset or differs from
    // today; with the time, every tick is due.
    for (const auto& c : cases)
        EXPECT_EQ(DateTimeRefreshDue(c.showTime, c.last, today), c.due)
            << c.showTime << " " << c.last.toString().toStdString();
}
