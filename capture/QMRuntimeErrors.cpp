/*
 * Maps an error message from the graph bus to a table code and its text, and recognises the
 * follow-on errors so that the host hears of one failure once.
 */
#include "QMRuntimeErrors.h"

#include "qm_errors_cap.h"

TQMRuntimeError QMRuntimeError(const tandrel::gst::GraphMessage& m, GstElement* fileWriter) {
    GstObject* source = m.source.get();
    // The writer itself, or any element nested inside it, counts as the writer.
    const bool fromWriter = fileWriter && source &&
                            (source == GST_OBJECT(fileWriter) ||
                             gst_object_has_as_ancestor(source, GST_OBJECT(fileWriter)));
    TQMRuntimeError e;
    // A side-branch failure takes precedence over the writer test. Only open or not-found resource
    // errors from the writer get 74; everything else gets 97.
    if (m.sideBranch)
        e.Code = 68;
    else if (fromWriter && m.domain == GST_RESOURCE_ERROR &&
             (m.code == GST_RESOURCE_ERROR_OPEN_WRITE ||
              m.code == GST_RESOURCE_ERROR_OPEN_READ_WRITE ||
              m.code == GST_RESOURCE_ERROR_NOT_FOUND))
        e.Code = 74;
    else
        e.Code = 97;
    e.Text = QMErrorText(e.Code);
    // The source name and GStreamer's text are appended only when the message carries text.
    if (!m.text.isEmpty())
        e.Text += QStringLiteral(" (%1: %2)").arg(m.sourceName, m.text);
    return e;
}

bool QMIsEchoOfFailure(const tandrel::gst::GraphMessage& m, GstObject* failed) {
    return (failed && m.source.get() == failed) ||
           (m.domain == GST_CORE_ERROR && m.code == GST_CORE_ERROR_STATE_CHANGE) ||
           (m.domain == GST_STREAM_ERROR && m.code == GST_STREAM_ERROR_FAILED);
}
