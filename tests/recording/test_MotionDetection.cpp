// Motion detection through the capture component: the matrix text, OnMotion while the
// screen is recorded, still frames dropped from the file, settings changed while running,
// and the detector's place in the chain.
#include "EngineSession.h"
#include "MediaProbe.h"
#include "QtPrinters.h"
#include "ScreenPainter.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <set>
#include <utility>

namespace {

// The recorded rectangle is 320 x 240, so an 8 x 8 matrix has 40 x 30 pixel cells.
const QRect kScreen(40, 40, 320, 240);
// Fill colour of the recorded rectangle; StartMoving also gets it as the colour painted behind the
// square, so only the square's own pixels change between frames.
constexpr QRgb kBackground = 0x305070;
// The square moves across cell row 3 (rows 90 to 119) from column 2 to 4 (x 80 to 199).
const QRect kTrack(80, 95, 120, 20);

// One OnMotion call as the tests see it: the level, the matrix text, whether it ran on the host
// application's thread, and the session time in ms, which is compared with the stop event's time.
struct Motion {
    int level;
    QString matrix;
    bool onHostThread;
    qint64 ms;
};

// A screen recording with motion detection on; OnMotion writes down what it brings.
struct MotionSession {
    // dir is declared first, so it is built before the engine that writes into it and destroyed
    // after it.
    QTemporaryDir dir;
    EngineSession s;
    std::vector<Motion> motions;
    // Binds to s.engine, so it must stay declared after s: members are initialised in declaration
    // order, and the reference would otherwise name an engine not yet built.
    TQMCaptureEngine& c = s.engine;

    // Callers may pass another file name; the file always goes into the session's own temporary
    // folder.
    explicit MotionSession(const char* file = "motion.mkv") {
        c.Mode = Mode_Screen_Capture;
        c.OutputFormat = Format_MKV;
        c.OutputFilename = dir.filePath(QString::fromLatin1(file));
        c.Screen_Capture_Left = kScreen.left();
        c.Screen_Capture_Top = kScreen.top();
        // Right and bottom are left plus width and top plus height, 40 + 320 = 360 and 40 + 240 =
        // 280, the same sums the test uses for the edges of kScreen.
        c.Screen_Capture_Right = kScreen.left() + kScreen.width();
        c.Screen_Capture_Bottom = kScreen.top() + kScreen.height();
        c.Screen_Capture_FrameRate = 30;
        // The cursor is left out so the painted square is the only thing that moves inside the
        // rectangle.
        c.Screen_Capture_Grab_Mouse_Cursor = false;
        c.Video_Codec = QStringLiteral("H.264 Video");
        c.MotionDetection_Enabled = true;
        // The lambda captures this, so a MotionSession must not be copied or moved after
        // construction, or the callback would write into the old object.
        c.OnMotion = [this](int level, const QString& matrix) {
            motions.push_back(
                {level, matrix, QThread::currentThread() == TestApp().thread(), s.Now()});
        };
    }
};

// Cells (column, row) of a matrix text whose level is not 0; `lines` and `numbers`
// receive its shape.
std::set<std::pair<int, int>> MovingCells(const QString& text, int* lines = nullptr,
                                          int* numbers = nullptr) {
    // Each "\r\n"-ended line is a column and each number in it a row. After the last line's "\r\n"
    // the split leaves one empty group, so lines is groups minus one. For example, "1 20 \r\n0 7
    // \r\n" gives three groups and lines = 2. Empty text gives one group, lines = 0 and no cells.
    std::set<std::pair<int, int>> cells;
    const QStringList groups = text.split(QStringLiteral("\r\n"));
    if (lines)
        *lines = int(groups.size()) - 1;
    // column + 1 < size stops before the trailing empty group.
    for (int column = 0; column + 1 < groups.size(); ++column) {
        // SkipEmptyParts drops the empty piece after each line's trailing space; numbers ends up
        // holding the count of the last line only.
        const QStringList levels = groups[column].split(' ', Qt::SkipEmptyParts);
        if (numbers)
            *numbers = int(levels.size());
        for (int row = 0; row < levels.size(); ++row)
            if (levels[row].toInt() != 0)
                cells.insert({column, row});
    }
    return cells;
}

// The set is ordered by column and then row, and each pair is followed by a space, so comparing
// with a literal checks the exact set. For example, {(2,3), (4,3)} gives "(2,3) (4,3) ".
QString Cells(const std::set<std::pair<int, int>>& cells) {
    QString s;
    for (const auto& [column, row] : cells)
        s += QStringLiteral("(%1,%2) ").arg(column).arg(row);
    return s;
}

// Levels are taken in order, height numbers to a line, for width lines. A width of 0 or a null
// matrix gives empty text.
TEST(MotionDetection, MatrixTextHasOneLinePerColumn) {
    const std::uint8_t zeros[64] = {};
    QString eightZeros;
    for (int i = 0; i < 8; ++i)
        eightZeros += QStringLiteral("0 0 0 0 0 0 0 0 \r\n");
    // With width 3 and height 2, the same six levels become three lines of two numbers.
    const std::uint8_t levels[] = {1, 20, 255, 0, 7, 100};
    const struct {
        const std::uint8_t* matrix;
        int width, height;
        QString text;
    } cases[] = {
        {zeros, 8, 8, eightZeros},
        {levels, 2, 3, QStringLiteral("1 20 255 \r\n0 7 100 \r\n")},
        {levels, 3, 2, QStringLiteral("1 20 \r\n255 0 \r\n7 100 \r\n")},
        {levels, 0, 3, QString()},
        {nullptr, 2, 2, QString()},
    };
    for (const auto& k : cases)
        EXPECT_EQ(QMMotionMatrixText(k.matrix, k.width, k.height), k.text);
}

TEST(MotionDetection, MovingSquareLightsExactlyTheCellsItCrosses) {
    ScreenPainter painter;
    ASSERT_TRUE(painter.Error().isEmpty()) << painter.Error().toStdString();
    painter.Fill(kScreen, kBackground);
    // kTrack is in recorded-rectangle coordinates, while the painter works in screen coordinates,
    // so (80, 95) becomes (120, 135).
    painter.StartMoving(kTrack.translated(kScreen.topLeft()), kBackground, 0xffffff, 16, 60);

    MotionSession m;
    ASSERT_TRUE(m.s.Record(2.0));
    painter.StopMoving();
    // If there is no stop event, stopped is -1, so the EXPECT_LE below fails for every motion
    // event.
    const qint64 stopped = m.s.First("stop") ? m.s.First("stop")->ms : -1;

    // Two seconds at 30 frames a second give about 60 frames, so more than 20 events leaves room
    // for a slow start.
    ASSERT_GT(m.motions.size(), 20u) << m.s.Story();
    std::set<std::pair<int, int>> crossed;
    for (const Motion& motion : m.motions) {
        int lines = 0, numbers = 0;
        const auto cells = MovingCells(motion.matrix, &lines, &numbers);
        EXPECT_EQ(lines, 8);
        EXPECT_EQ(numbers, 8);
        EXPECT_TRUE(motion.onHostThread);
        EXPECT_LE(motion.ms, stopped) << "OnMotion after OnStop";
        for (const auto& cell : cells)
            EXPECT_EQ(cell.second, 3) << "moving outside the track: " << Cells(cells).toStdString();
        // The overall level is nonzero exactly when at least one cell is nonzero.
        EXPECT_EQ(motion.level > 0, !cells.empty()) << motion.matrix.toStdString();
        crossed.insert(cells.begin(), cells.end());
    }
    // The track spans x 80 to 199, which is 80 / 40 = 2 to 199 / 40 = 4, and y 95 to 114, which
    // lies wholly in row 3 (90 to 119). The union over the whole run must therefore be those three
    // cells.
    EXPECT_EQ(Cells(crossed), QStringLiteral("(2,3) (3,3) (4,3) "));
}

TEST(MotionDetection, StillPictureGivesTheAllZeroText) {
    ScreenPainter painter;
    ASSERT_TRUE(painter.Error().isEmpty()) << painter.Error().toStdString();
    painter.Fill(kScreen, kBackground);

    MotionSession m;
    ASSERT_TRUE(m.s.Record(1.0));
    QString eightZeros;
    for (int i = 0; i < 8; ++i)
        eightZeros += QStringLiteral("0 0 0 0 0 0 0 0 \r\n");
    // About 30 frames in one second; more than 10 must arrive.
    ASSERT_GT(m.motions.size(), 10u) << m.s.Story();
    for (const Motion& motion : m.motions) {
        EXPECT_EQ(motion.level, 0);
        EXPECT_EQ(motion.matrix, eightZeros);
    }
}

// Frames in the file against what 30 frames a second would give.
TEST(MotionDetection, DropFramesLeavesStillFramesOutOfTheFile) {
    // A still picture with dropping may keep at most 5% of the frames. A moving square with
    // dropping must keep at least 80%, the same floor-to-ceiling band as not dropping.
    const struct {
        const char* name;
        bool moving;
        bool drop;
        double fewest, most; // share of the frames recorded
    } cases[] = {
        {"still picture, dropping", false, true, 0.0, 0.05},
        {"still picture, not dropping", false, false, 0.9, 1.1},
        {"moving square, dropping", true, true, 0.8, 1.1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ScreenPainter painter;
        ASSERT_TRUE(painter.Error().isEmpty()) << painter.Error().toStdString();
        painter.Fill(kScreen, kBackground);
        if (k.moving)
            painter.StartMoving(kTrack.translated(kScreen.topLeft()), kBackground, 0xffffff, 16,
                                60);
        MotionSession m;
        m.c.MotionDetection_DropFrames_Enabled = k.drop;
        // The threshold is the same in every case, so only moving and drop decide the result.
        m.c.MotionDetection_DropFrames_Threshold = 1;
        ASSERT_TRUE(m.s.Record(2.0));
        painter.StopMoving();

        QString error;
        const qint64 frames = CountVideoFrames(m.c.OutputFilename, &error);
        ASSERT_GE(frames, 1) << error.toStdString();
        // Expected frames come from the recorded seconds at stop. For example, 2.0 s gives 60, so
        // the still, dropping case allows at most 3.
        const double expected = 30.0 * m.s.AtStop.Seconds;
        EXPECT_GE(double(frames), k.fewest * expected) << frames << " of " << expected;
        EXPECT_LE(double(frames), k.most * expected) << frames << " of " << expected;
    }
}

TEST(MotionDetection, UpdateWhileRunningTakesEffect) {
    ScreenPainter painter;
    ASSERT_TRUE(painter.Error().isEmpty()) << painter.Error().toStdString();
    painter.Fill(kScreen, kBackground);
    painter.StartMoving(kTrack.translated(kScreen.topLeft()), kBackground, 0xffffff, 16, 60);

    MotionSession m;
    ASSERT_TRUE(m.s.Start());
    // Five events in the default 8 x 8 shape arrive before any setting changes.
    ASSERT_TRUE(SpinUntil([&] { return m.motions.size() >= 5; }, 5000)) << m.s.Story();
    // Set, but not sent: the running detector keeps its matrix.
    m.c.MotionDetection_Matrix_Width = 4;
    // The five or more events gathered after this point, but before MotionDetection_Update, are
    // still checked as 8 x 8.
    m.c.MotionDetection_Matrix_Height = 2;
    const std::size_t before = m.motions.size();
    ASSERT_TRUE(SpinUntil([&] { return m.motions.size() >= before + 5; }, 5000));
    m.c.MotionDetection_Update();
    // Events from this index on are expected in the new shape.
    const std::size_t updated = m.motions.size();
    // Ten more events leave enough after the three-event grace window for the new shape to be
    // checked.
    ASSERT_TRUE(SpinUntil([&] { return m.motions.size() >= updated + 10; }, 5000));
    ASSERT_TRUE(m.s.StopAndWait());
    painter.StopMoving();

    for (std::size_t i = 0; i < m.motions.size(); ++i) {
        int lines = 0, numbers = 0;
        MovingCells(m.motions[i].matrix, &lines, &numbers);
        const char* when = i < updated ? "before the update" : "after the update";
        // Those posted before the update was seen may still come in the old shape.
        if (i < updated || i >= updated + 3) {
            // Width 4 gives four lines and height 2 gives two numbers a line, the same layout as
            // the QMMotionMatrixText cases.
            EXPECT_EQ(lines, i < updated ? 8 : 4) << when << ", event " << i;
            EXPECT_EQ(numbers, i < updated ? 8 : 2) << when << ", event " << i;
        }
    }
}

// The filters of the last graph and what each output pin is connected to, from the
// debug log: "NQ Deinterlace:src -> Motion Detection".
QStringList GraphLinks(const QString& debugDir) {
    // The filter name is remembered from "Filter name: " (13 characters) and the pin from
    // output-pin lines. An input-pin line clears the pin, so its connections are skipped. The text
    // after "    Connected to: " (18 characters) is cut at its first ", ". The list holds both
    // bare filter names and "filter:pin -> target" links.
    QStringList links;
    QString filter, pin;
    for (const QString& line : readAll(debugDir + "/log_last.txt").split("\r\n")) {
        if (line.startsWith("Filter name: ")) {
            filter = line.mid(13);
            links << filter;
        } else if (line.contains(" - Output - ")) {
            pin = line.section(" - Output - ", 1);
        } else if (line.contains(" - Input - ")) {
            pin.clear();
        } else if (line.startsWith("    Connected to: ") && !pin.isEmpty()) {
            links << filter + ":" + pin + " -> " + line.mid(18).section(", ", 0, 0);
        }
    }
    return links;
}

// The painter is shared by both runs, and the picture stays still. Debug logging goes into the
// session's folder so log_last.txt can be read from there.
TEST(MotionDetection, SitsBetweenTheDeinterlacerAndTheResizer) {
    ScreenPainter painter;
    ASSERT_TRUE(painter.Error().isEmpty()) << painter.Error().toStdString();
    painter.Fill(kScreen, kBackground);
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "on" : "off");
        MotionSession m;
        m.c.MotionDetection_Enabled = enabled;
        m.c.Deinterlace_Use = true;
        m.c.Video_ResizeOrCrop_Enabled = true;
        m.c.Video_Resize_NewWidth = 160;
        m.c.Video_Resize_NewHeight = 120;
        m.c.Debug_Mode = true;
        m.c.Debug_Dir = m.dir.path();
        ASSERT_TRUE(m.s.Record(0.5));
        const QStringList links = GraphLinks(m.dir.path());
        // The filter's name appears in the graph exactly when detection is on.
        EXPECT_EQ(links.contains("Motion Detection"), enabled) << links.join("\n").toStdString();
        if (enabled) {
            EXPECT_TRUE(links.contains("NQ Deinterlace:src -> Motion Detection"))
                << links.join("\n").toStdString();
            // Its own output pin must connect onward to some filter.
            EXPECT_FALSE(links.filter(QRegularExpression("^Motion Detection:src -> ")).isEmpty())
                << links.join("\n").toStdString();
        }
        // Neither graph may raise an error event.
        EXPECT_EQ(m.s.Names(), QStringList({"start", "stop"})) << m.s.Story();
    }
}

} // namespace
