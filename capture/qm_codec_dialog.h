// The video codec dialogs: a form over the encoder element's own properties.
#pragma once

#include "graph/GstRef.h"

#include <QDialog>
#include <QString>

#include <vector>

// One property of an encoder the user may change.
struct TQMCodecProperty {
    QString Name;  // the GObject property name
    QString Label; // its nick
    QString Blurb;
    GType Type = G_TYPE_INVALID;
    QString Value; // current value as text (enumerations by nick)
};

// The writable properties of the named video codec's encoder, in the
// element's own order; empty when the codec is unknown or cannot be made.
std::vector<TQMCodecProperty> QMVideoCodecProperties(const QString& codecName);

// Kinds 0 (property pages) and 4 (configuration dialog) are offered by every
// usable video codec with editable properties; other kinds by none.
bool QMVideoCodecHasDialog(const QString& codecName, int kind);
// Shows the dialog modally; the settings kept on OK apply to later recordings.
void QMVideoCodecShowDialog(const QString& codecName, int kind, QWidget* parent = nullptr);

class TQMCodecDialog : public QDialog {
    Q_OBJECT
public:
    TQMCodecDialog(const QString& codecName, QWidget* parent = nullptr);
    void accept() override;

private:
    QString m_CodecName;
    std::vector<TQMCodecProperty> m_Properties;
};
