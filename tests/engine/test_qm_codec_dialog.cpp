/*
 * Tests the codec settings dialog: which dialog kinds a video codec offers, and that only an
 * accepted dialog stores its changed values, which codecs created later by name then pick up.
 * Every widget test shares one offscreen application.
 */
#include "catalogue/CodecCatalogue.h"
#include "qm_codec_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QSpinBox>

using namespace tandrel;
using namespace tandrel::catalogue;

namespace {

// The platform variable must be set before the application is built. The statics make one
// application for the whole test program, so later calls only return it.
QApplication& App() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// Reads an integer property straight from the codec element, so the test sees the value the codec
// was actually created with.
int IntProperty(const gst::ElementRef& e, const char* name) {
    int v = 0;
    g_object_get(e.get(), name, &v, nullptr);
    return v;
}

} // namespace

TEST(CodecDialog, KindsAndCodecsThatHaveOne) {
    const QString jpeg = QStringLiteral("Motion JPEG");
    struct Case {
        QString codec;
        int kind;
        bool has;
    } cases[] = {
        {jpeg, 0, true},        {jpeg, 4, true},   {jpeg, 1, false}, {jpeg, 5, false},
        {"No Codec", 0, false}, {"PCM", 0, false}, // an audio codec is no video codec
    };
    for (const Case& c : cases)
        EXPECT_EQ(QMVideoCodecHasDialog(c.codec, c.kind), c.has)
            << c.codec.toStdString() << " kind " << c.kind;
}

TEST(CodecDialog, ChangedSettingsLiveOnInTheCodecCancelKeepsNone) {
    App();
    const QString jpeg = QStringLiteral("Motion JPEG");
    EXPECT_EQ(IntProperty(CreateCodec(CodecKind::Video, jpeg), "quality"), 85);
    {
        TQMCodecDialog dialog(jpeg);
        auto* quality = dialog.findChild<QSpinBox*>("quality");
        ASSERT_TRUE(quality);
        EXPECT_EQ(quality->value(), 85);
        quality->setValue(40);
        // Rejecting throws the edit away, so a codec made afterwards still starts at 85.
        dialog.reject();
    }
    EXPECT_EQ(IntProperty(CreateCodec(CodecKind::Video, jpeg), "quality"), 85);
    {
        TQMCodecDialog dialog(jpeg);
        dialog.findChild<QSpinBox*>("quality")->setValue(40);
        // Accepting stores 40 as the codec's setting, and each later CreateCodec for this name
        // applies it.
        dialog.accept();
    }
    EXPECT_EQ(IntProperty(CreateCodec(CodecKind::Video, jpeg), "quality"), 40);
    // Only the changed value is kept.
    EXPECT_EQ(CodecSettings(CodecKind::Video, jpeg).size(), 1);
}
