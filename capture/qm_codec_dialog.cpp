/*
 * Builds an editing form over a video encoder element's own GObject properties and stores only the
 * values the user changes. QMVideoCodecProperties creates the encoder through the codec catalogue,
 * keeps each property that is editable and of a supported type, and records its current value as
 * text. TQMCodecDialog makes one editor per property, names it after the property, and tags it
 * with the text it first showed. On OK, accept compares each editor's text with that tag and
 * passes only the differences to catalogue::SetCodecSetting.
 */
#include "qm_codec_dialog.h"

#include "catalogue/CodecCatalogue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>

using namespace tandrel;
using tandrel::catalogue::CodecKind;

namespace {

bool Editable(GParamSpec* spec) {
    // Construct-only and deprecated properties are excluded, as are those owned by GstObject or
    // GstPad themselves, which leaves the element's own settings.
    return (spec->flags & G_PARAM_WRITABLE) && (spec->flags & G_PARAM_READABLE) &&
           !(spec->flags & (G_PARAM_CONSTRUCT_ONLY | G_PARAM_DEPRECATED)) &&
           spec->owner_type != GST_TYPE_OBJECT && spec->owner_type != GST_TYPE_PAD;
}

bool Supported(GType t) {
    // Only these value types get an editor; enumerations of any type are edited through their
    // value nicks.
    return t == G_TYPE_BOOLEAN || t == G_TYPE_INT || t == G_TYPE_UINT || t == G_TYPE_INT64 ||
           t == G_TYPE_UINT64 || t == G_TYPE_LONG || t == G_TYPE_ULONG || t == G_TYPE_FLOAT ||
           t == G_TYPE_DOUBLE || t == G_TYPE_STRING || G_TYPE_IS_ENUM(t);
}

// Enumerations come back as their nick, strings directly, and everything else through
// gst_value_serialize; an enumeration value with no entry in its class gives an empty string.
QString ValueText(GObject* object, GParamSpec* spec) {
    GValue v = G_VALUE_INIT;
    g_value_init(&v, spec->value_type);
    g_object_get_property(object, spec->name, &v);
    QString text;
    if (G_TYPE_IS_ENUM(spec->value_type)) {
        GEnumValue* e = g_enum_get_value(G_ENUM_CLASS(g_type_class_peek(spec->value_type)),
                                         g_value_get_enum(&v));
        text = e ? QString::fromUtf8(e->value_nick) : QString();
    } else if (spec->value_type == G_TYPE_STRING) {
        text = QString::fromUtf8(g_value_get_string(&v));
    } else {
        gst::GCharPtr s(gst_value_serialize(&v));
        text = QString::fromUtf8(s.get());
    }
    g_value_unset(&v);
    return text;
}

// Numeric limits of a property for its spin box, clamped to what the box holds.
std::pair<double, double> Limits(GParamSpec* spec) {
    const GType t = spec->value_type;
    if (t == G_TYPE_INT)
        return {G_PARAM_SPEC_INT(spec)->minimum, G_PARAM_SPEC_INT(spec)->maximum};
    if (t == G_TYPE_UINT)
        return {static_cast<double>(G_PARAM_SPEC_UINT(spec)->minimum),
                static_cast<double>(G_PARAM_SPEC_UINT(spec)->maximum)};
    if (t == G_TYPE_INT64)
        return {static_cast<double>(G_PARAM_SPEC_INT64(spec)->minimum),
                static_cast<double>(G_PARAM_SPEC_INT64(spec)->maximum)};
    if (t == G_TYPE_UINT64)
        return {static_cast<double>(G_PARAM_SPEC_UINT64(spec)->minimum),
                static_cast<double>(G_PARAM_SPEC_UINT64(spec)->maximum)};
    if (t == G_TYPE_LONG)
        return {static_cast<double>(G_PARAM_SPEC_LONG(spec)->minimum),
                static_cast<double>(G_PARAM_SPEC_LONG(spec)->maximum)};
    if (t == G_TYPE_ULONG)
        return {static_cast<double>(G_PARAM_SPEC_ULONG(spec)->minimum),
                static_cast<double>(G_PARAM_SPEC_ULONG(spec)->maximum)};
    if (t == G_TYPE_FLOAT)
        return {G_PARAM_SPEC_FLOAT(spec)->minimum, G_PARAM_SPEC_FLOAT(spec)->maximum};
    if (t == G_TYPE_DOUBLE)
        return {G_PARAM_SPEC_DOUBLE(spec)->minimum, G_PARAM_SPEC_DOUBLE(spec)->maximum};
    // Non-numeric types give 0 to 0; the constructor calls this only for integral and
    // floating-point properties.
    return {0, 0};
}

// Gives each editor's value as text in one fixed form per widget kind; accept compares it only
// with this same function's earlier result, so the form just has to be consistent with itself.
QString EditorValue(QWidget* editor) {
    if (auto* box = qobject_cast<QCheckBox*>(editor))
        return box->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        return combo->currentData().toString();
    if (auto* spin = qobject_cast<QSpinBox*>(editor))
        return QString::number(spin->value());
    if (auto* dspin = qobject_cast<QDoubleSpinBox*>(editor))
        return QString::number(dspin->value(), 'g', 10);
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        return line->text();
    return {};
}

// Name of the dynamic property that holds the text an editor showed when the dialog opened.
constexpr const char* kShownValue = "tandrelShownValue";

bool IsIntegral(GType t) {
    return t == G_TYPE_INT || t == G_TYPE_UINT || t == G_TYPE_INT64 || t == G_TYPE_UINT64 ||
           t == G_TYPE_LONG || t == G_TYPE_ULONG;
}

} // namespace

std::vector<TQMCodecProperty> QMVideoCodecProperties(const QString& codecName) {
    std::vector<TQMCodecProperty> out;
    gst::ElementRef codec = catalogue::CreateCodec(CodecKind::Video, codecName);
    if (!codec)
        return out;
    guint n = 0;
    // The property array is freed with g_free below, while the specs themselves stay owned by the
    // class.
    GParamSpec** specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(codec.get()), &n);
    for (guint i = 0; i < n; ++i) {
        GParamSpec* spec = specs[i];
        if (!Editable(spec) || !Supported(spec->value_type))
            continue;
        out.push_back({QString::fromUtf8(spec->name),
                       QString::fromUtf8(g_param_spec_get_nick(spec)),
                       QString::fromUtf8(g_param_spec_get_blurb(spec)), spec->value_type,
                       ValueText(G_OBJECT(codec.get()), spec)});
    }
    g_free(specs);
    return out;
}

bool QMVideoCodecHasDialog(const QString& codecName, int kind) {
    // Only kinds 0 and 4 qualify, and the codec must appear case-insensitively among the
    // catalogue's video codecs; the last check creates an encoder to list its properties.
    if (kind != 0 && kind != 4)
        return false;
    if (!catalogue::CodecNames(CodecKind::Video).contains(codecName, Qt::CaseInsensitive))
        return false;
    return !QMVideoCodecProperties(codecName).empty();
}

void QMVideoCodecShowDialog(const QString& codecName, int kind, QWidget* parent) {
    if (!QMVideoCodecHasDialog(codecName, kind))
        return;
    TQMCodecDialog dialog(codecName, parent);
    // exec blocks until the dialog closes; on OK, accept has already stored any changes.
    dialog.exec();
}

TQMCodecDialog::TQMCodecDialog(const QString& codecName, QWidget* parent)
    : QDialog(parent), m_CodecName(codecName), m_Properties(QMVideoCodecProperties(codecName)) {
    setWindowTitle(codecName);
    gst::ElementRef codec = catalogue::CreateCodec(CodecKind::Video, codecName);
    auto* form = new QFormLayout;
    for (const TQMCodecProperty& p : m_Properties) {
        // The spec is looked up by name on a second element created here, because a
        // TQMCodecProperty keeps no spec; Limits reads the numeric range from it.
        GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(codec.get()),
                                                        p.Name.toUtf8().constData());
        QWidget* editor = nullptr;
        if (p.Type == G_TYPE_BOOLEAN) {
            auto* box = new QCheckBox;
            box->setChecked(p.Value == QLatin1String("true"));
            editor = box;
        } else if (G_TYPE_IS_ENUM(p.Type)) {
            auto* combo = new QComboBox;
            auto* klass = G_ENUM_CLASS(g_type_class_peek(p.Type));
            for (guint i = 0; i < klass->n_values; ++i)
                combo->addItem(QString::fromUtf8(klass->values[i].value_name),
                               QString::fromUtf8(klass->values[i].value_nick));
            // The stored value is an enumeration nick, which is each item's data; a nick with no
            // match gives index -1, leaving no selection.
            combo->setCurrentIndex(combo->findData(p.Value));
            editor = combo;
        } else if (IsIntegral(p.Type)) {
            const auto [lo, hi] = Limits(spec);
            auto* spin = new QSpinBox;
            // The integer box only holds int, so both the range and the value are clamped, e.g. a
            // guint maximum of 4294967295 shows as 2147483647.
            spin->setRange(static_cast<int>(std::max(lo, double(INT_MIN))),
                           static_cast<int>(std::min(hi, double(INT_MAX))));
            spin->setValue(
                static_cast<int>(std::clamp(p.Value.toDouble(), double(INT_MIN), double(INT_MAX))));
            editor = spin;
        } else if (p.Type == G_TYPE_FLOAT || p.Type == G_TYPE_DOUBLE) {
            const auto [lo, hi] = Limits(spec);
            auto* spin = new QDoubleSpinBox;
            // The box rounds to three decimals; because the tag is taken after setValue, that
            // rounding alone never counts as a change.
            spin->setDecimals(3);
            spin->setRange(lo, hi);
            spin->setValue(p.Value.toDouble());
            editor = spin;
        } else {
            editor = new QLineEdit(p.Value);
        }
        // The object name is how accept finds this editor again with findChild.
        editor->setObjectName(p.Name);
        // The tag is taken after the value is set, so it holds what the editor actually displays,
        // not the raw property text.
        editor->setProperty(kShownValue, EditorValue(editor));
        editor->setToolTip(p.Blurb);
        form->addRow(p.Label, editor);
    }
    auto* page = new QWidget;
    page->setLayout(form);
    auto* scroll = new QScrollArea;
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &TQMCodecDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TQMCodecDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
    layout->addWidget(buttons);
    resize(520, 480);
}

void TQMCodecDialog::accept() {
    for (const TQMCodecProperty& p : m_Properties) {
        QWidget* editor = findChild<QWidget*>(p.Name);
        if (!editor)
            continue;
        // Only what the user changed is kept; the rest stays the element's own.
        const QString value = EditorValue(editor);
        // Editors whose text matches their tag are skipped, including values that were clamped or
        // rounded only for display.
        if (value != editor->property(kShownValue).toString())
            catalogue::SetCodecSetting(CodecKind::Video, m_CodecName, p.Name, value);
    }
    QDialog::accept();
}
