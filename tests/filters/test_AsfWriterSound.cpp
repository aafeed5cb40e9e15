// The "WM ASF Writer" with sound alone, in a real pipeline: one-channel sound in
// buffers of odd sizes lying at any address, as capture devices hand it over,
// becomes a WMA file that decodes to the length it was recorded.
#include "PluginTest.h"
#include "graph/GstRef.h"
#include "qm_filters_api.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using tandrel::gst::ElementRef;

// The fixture adds nothing of its own; setup and teardown come from plugin_test::PluginTest, and
// it only gives these tests their suite name.
class AsfWriterSound : public plugin_test::PluginTest {};

// A sound-only profile at `rate`, one channel, UTF-16LE as the program writes them.
std::string WriteProfile(const QString& path, int rate) {
    const QString text =
        QStringLiteral("<profile version=\"589824\" name=\"Mono\"><streamconfig "
                       "majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\" "
                       "bitrate=\"48000\" bufferwindow=\"3000\"><wmmediatype><waveformatex "
                       "wFormatTag=\"353\" nChannels=\"1\" nSamplesPerSec=\"%1\" "
                       "wBitsPerSample=\"16\"/></wmmediatype></streamconfig></profile>")
            .arg(rate);
    // Binary mode keeps the bytes as they are; `out` is flushed and closed when it is destroyed on
    // return, before the caller hands the path to the pipeline.
    std::ofstream out(path.toStdString(), std::ios::binary);
    // The byte-order mark of little-endian UTF-16.
    out.write("\xff\xfe", 2);
    // Each QString code unit is two bytes written in host order, so size() * 2 bytes go out, which
    // is UTF-16LE on a little-endian host.
    out.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return path.toStdString();
}

// ffprobe's reading of the file: "rate,channels,duration", or what it complained of.
QString Probe(const QString& file) {
    QProcess p;
    // With csv=p=0 no section names are printed, and -show_frames puts one line per decoded audio
    // frame ahead of the stream's and the format's lines.
    p.start("ffprobe",
            {"-v", "error", "-show_entries", "stream=sample_rate,channels:format=duration", "-of",
             "csv=p=0", "-show_frames", "-select_streams", "a:0", file});
    // A one-field answer like this fails the caller's three-field assertion and is shown in its
    // message.
    if (!p.waitForFinished(60000))
        return QStringLiteral("ffprobe did not finish");
    const QString errors = QString::fromUtf8(p.readAllStandardError()).trimmed();
    // Any text on stderr counts as failure; a non-zero exit with nothing on stderr returns an
    // empty string, which fails the same assertion.
    if (!errors.isEmpty() || p.exitCode() != 0)
        return errors;
    // The frames' lines come first; the stream's and the format's are the last two.
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split('\n');
    // For 3 s of sound at 44100 Hz the last two lines are "44100,1" and "3.000000", joined into
    // "44100,1,3.000000".
    return lines.size() < 2 ? QString() : lines[lines.size() - 2] + ',' + lines.last();
}

TEST_F(AsfWriterSound, OneChannelInOddBuffersAtAnyAddressIsWrittenWhole) {
    // Thirty buffers of 4410 samples make 132300 samples: 6 s at 22050 Hz, 3 s at 44100 Hz.
    constexpr int kSamples = 4410;
    constexpr int kBuffers = 30;
    const struct {
        int rate;
        gsize shift; // bytes between an aligned allocation and the sound
    } cases[] = {{22050, 2}, {22050, 6}, {44100, 2}, {44100, 30}};
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.rate << " Hz, " << k.shift << " bytes off");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("sound.wma"));
        const std::string profile = WriteProfile(dir.filePath(QStringLiteral("mono.prx")), k.rate);
        // The writer is named w so the source can link to its pad named audio; the live,
        // time-format appsrc carries mono S16LE at the case's rate.
        const std::string description =
            std::string(QMAsfWriterFactory) + " name=w location=\"" + file.toStdString() +
            "\" profile=\"" + profile +
            "\" appsrc name=in format=time is-live=true caps=audio/x-raw,format=S16LE,layout="
            "interleaved,channels=1,rate=" +
            std::to_string(k.rate) + " ! w.audio";
        GError* failure = nullptr;
        // sink() takes over the floating reference; gst_parse_launch can return a pipeline and set
        // an error together, so both are checked.
        auto pipeline = ElementRef::sink(gst_parse_launch(description.c_str(), &failure));
        tandrel::gst::ErrorPtr error(failure);
        ASSERT_TRUE(pipeline && !error) << (error ? error->message : "");
        // gst_bin_get_by_name returns a new reference, hence adopt.
        auto in = ElementRef::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "in"));
        ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING),
                  GST_STATE_CHANGE_FAILURE);
        GstAllocationParams aligned;
        gst_allocation_params_init(&aligned);
        // align is a mask, so 63 asks for 64-byte aligned memory.
        aligned.align = 63;
        const gsize bytes = kSamples * 2;
        for (int i = 0; i < kBuffers; ++i) {
            // The region copied out of this zeroed allocation shares its memory, so the sound's
            // first byte lies `shift` bytes past the aligned start; dropping `whole` leaves
            // `sound` holding that memory.
            GstBuffer* whole = gst_buffer_new_allocate(nullptr, bytes + k.shift, &aligned);
            gst_buffer_memset(whole, 0, 0, bytes + k.shift);
            GstBuffer* sound =
                gst_buffer_copy_region(whole, GST_BUFFER_COPY_MEMORY, k.shift, bytes);
            gst_buffer_unref(whole);
            // At 22050 Hz buffer 3 starts at 13230 / 22050 = 0.6 s and each buffer lasts 0.2 s.
            GST_BUFFER_PTS(sound) = gst_util_uint64_scale(i * kSamples, GST_SECOND, k.rate);
            GST_BUFFER_DURATION(sound) = gst_util_uint64_scale(kSamples, GST_SECOND, k.rate);
            ASSERT_EQ(gst_app_src_push_buffer(GST_APP_SRC(in.get()), sound), GST_FLOW_OK);
        }
        // End of stream lets the writer finish the file; the bus is then waited on for up to 60 s
        // for that EOS or an error.
        gst_app_src_end_of_stream(GST_APP_SRC(in.get()));
        auto bus = tandrel::gst::BusRef::adopt(gst_element_get_bus(pipeline.get()));
        tandrel::gst::MessagePtr end(gst_bus_timed_pop_filtered(
            bus.get(), 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
        ASSERT_TRUE(end);
        if (GST_MESSAGE_TYPE(end.get()) == GST_MESSAGE_ERROR) {
            GError* failed = nullptr;
            gst_message_parse_error(end.get(), &failed, nullptr);
            tandrel::gst::ErrorPtr reason(failed);
            // The error is recorded without stopping, so whatever was written is still probed.
            ADD_FAILURE() << reason->message;
        }
        // The pipeline goes to NULL before probing so the writer has released the file.
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        const QStringList facts = Probe(file).split(',');
        ASSERT_EQ(facts.size(), 3) << facts.join(',').toStdString();
        EXPECT_EQ(facts[0].toInt(), k.rate);
        EXPECT_EQ(facts[1].toInt(), 1);
        // 30 x 4410 / rate is 6.0 s or 3.0 s, allowed 0.1 s either way.
        EXPECT_NEAR(facts[2].toDouble(), double(kBuffers) * kSamples / k.rate, 0.1);
    }
}

} // namespace
