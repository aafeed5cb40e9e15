// The file manager listing a folder of recordings and pictures (2,000 files
// unless told otherwise) until its lists are painted, beside a plain QDir
// listing of the same folder with each file's date. Icons and media facts
// come later, for the rows shown; the figure says how many were fetched.
//
//   bash scripts/test-env.sh build/bin/filelist_bench [rounds [files]]

#include "UnitFile.h"
#include "UnitSetting.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Takes the vector by value so sorting leaves the caller's alone; an even count averages the two
// middle values, as {1, 3, 5, 7} gives 4. Needs at least one value, which rounds of at least 1
// ensure.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Each file's date is read and its low bit added to *dates, so the date lookup has a use and
// counts in the time.
double plainListing(const QString& folder, qint64* dates) {
    QElapsedTimer t;
    t.start();
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& f : files)
        *dates += f.lastModified().toSecsSinceEpoch() & 1;
    return double(t.nsecsElapsed()) / 1e6;
}

// The time covers the refresh, the events it queued and a synchronous repaint, so the lists are on
// screen when the clock stops.
double fileManagerListing(TfrmFileManager& fm) {
    QElapsedTimer t;
    t.start();
    fm.RefreshList();
    QCoreApplication::processEvents();
    fm.repaint();
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // A non-numeric argument reads as 0 through atoi and is raised to 1.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    const int count = argc > 2 ? std::max(1, atoi(argv[2])) : 2000;

    QTemporaryDir program, out;
    if (!program.isValid() || !out.isValid()) {
        std::fprintf(stderr, "no temporary folders\n");
        return 1;
    }
    qputenv("TANDREL_HOME", QFile::encodeName(program.path()));

    // Recordings and snapshots as the recorder names them, a second apart.
    const char* const extensions[] = {"avi", "mkv", "avi", "wmv", "flv", "png", "jpg"};
    const QDateTime start(QDate(2026, 1, 5), QTime(9, 0));
    const QByteArray bytes(4096, 'x');
    // The seven extensions cycle, two of them pictures: 2,000 files are 285 full cycles plus five
    // recordings, giving 1,430 recordings and 570 pictures. The first file is named "2026-1-5
    // 09.00.00.avi".
    for (int i = 0; i < count; ++i) {
        const QDateTime when = start.addSecs(i);
        const QString name = when.toString(QStringLiteral("yyyy-M-d HH.mm.ss")) + u'.' +
                             QLatin1String(extensions[i % 7]);
        QFile f(out.filePath(name));
        // Each file's modification time is set to the moment in its name, so the dates differ by
        // one second.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() ||
            !f.setFileTime(when, QFileDevice::FileModificationTime)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
            return 1;
        }
    }

    TSetting setting;
    // The only folder listed is entry 0 of OutputFolders, the temporary output folder.
    setting.OutputFolders = {out.path()};
    TfrmFileManager fm(&setting);
    fm.show();
    QElapsedTimer waited;
    waited.start();
    // Events are processed in 50 ms slices for at most five seconds until the window is exposed;
    // without a display it never is, and the run stops.
    while (!(fm.windowHandle() && fm.windowHandle()->isExposed()) && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!fm.windowHandle() || !fm.windowHandle()->isExposed()) {
        std::fprintf(stderr, "the window was not shown (no display?)\n");
        return 1;
    }

    std::vector<double> plain, ours, ratios;
    qint64 dates = 0;
    for (int r = 0; r < rounds; ++r) {
        // Alternating which goes first, so neither always meets a warmer cache.
        double p = 0, o = 0;
        if (r % 2) {
            o = fileManagerListing(fm);
            p = plainListing(out.path(), &dates);
        } else {
            p = plainListing(out.path(), &dates);
            o = fileManagerListing(fm);
        }
        plain.push_back(p);
        ours.push_back(o);
        // The ratio is taken per round, and its median is printed, not the ratio of the two
        // medians.
        ratios.push_back(o / p);
        std::printf("round %d: QDir %.2f ms, file manager %.2f ms\n", r + 1, p, o);
    }
    // Rows and icons are counted after the last round's refresh.
    const int rows = fm.VideoList()->rowCount() + fm.ImageList()->rowCount();
    const int icons = fm.VideoList()->IconsFetched() + fm.ImageList()->IconsFetched();
    std::printf("%d files (%d recordings, %d pictures), %d rounds, medians:\n", count,
                fm.VideoList()->rowCount(), fm.ImageList()->rowCount(), rounds);
    std::printf("  plain QDir listing with dates:      %8.2f ms\n", median(plain));
    std::printf("  file manager, lists listed & shown: %8.2f ms\n", median(ours));
    std::printf("  ratio file manager / QDir:          %8.2f\n", median(ratios));
    std::printf("  icons fetched: %d of %d rows; media facts fetched: none\n", icons, rows);
    // The sum of 0s and 1s is never negative, so the exit code is 0; returning it keeps the date
    // reads in use.
    return dates < 0;
}
