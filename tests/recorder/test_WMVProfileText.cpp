#include "QtPrinters.h"
#include "WMVProfileText.h"

#include <gtest/gtest.h>

namespace {

const QString kAudio = QStringLiteral(
    "<streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\">"
    "<wmmediatype/></streamconfig>");
const QString kVideo = QStringLiteral(
    "<streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\" streamnumber=\"2\">"
    "<videoinfoheader><bitmapinfoheader biwidth=\"Width666\" biheight=\"Height666\"/>"
    "</videoinfoheader></streamconfig>");

} // namespace

TEST(WMVProfileText, SizesAndTheSoundStream) {
    const QString head = QStringLiteral("<profile version=\"589824\">");
    const QString tail = QStringLiteral("</profile>");
    struct Case {
        const char* what;
        QString profile;
        int width, height;
        bool audio;
        QString expected;
    } cases[] = {
        {"sizes go in, rounded up to even", head + kAudio + kVideo + tail, 801, 601, true,
         head + kAudio + QString(kVideo).replace("Width666", "802").replace("Height666", "602") +
             tail},
        {"no sound: the sound stream goes", head + kAudio + kVideo + tail, 800, 600, false,
         head + QString(kVideo).replace("Width666", "800").replace("Height666", "600") + tail},
        {"without Width666 nothing is replaced, Height666 included",
         head + kAudio + QStringLiteral("<x h=\"Height666\"/>") + tail, 800, 600, true,
         head + kAudio + QStringLiteral("<x h=\"Height666\"/>") + tail},
        {"video before sound: the first closing tag ends the video, so sound stays",
         head + kVideo + kAudio + tail, 320, 240, false,
         head + QString(kVideo).replace("Width666", "320").replace("Height666", "240") + kAudio +
             tail},
        {"no profile at all", QString(), 640, 480, false, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrepareWMVProfileText(c.profile, c.width, c.height, c.audio), c.expected)
            << c.what;
}
