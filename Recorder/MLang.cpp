/*
 * Translates a form's texts and fonts from one section of an INI-style language file, and in
 * auto-create mode writes texts it cannot find back into that section. Refresh runs Translate only
 * while the component is active and not already translating. Translate makes sure the file starts
 * with an [Info] section, wraps the pass in BeginUpdate and EndUpdate, reads the Info values, lets
 * a Walker visit the owner form, its named descendants and any registered extras, and then fills
 * StrList. For each text the Walker builds a key with the MLangKeys helpers. It decodes a stored
 * value into the widget, or encodes the current text into the file when no value is stored. Getter
 * and setter pairs hide the widget type, so one lookup routine serves captions, hints, lists,
 * headers and tree items.
 */
#include "MLang.h"

#include "GFunctions.h"
#include "IniFile.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <algorithm>
#include <map>
#include <optional>

// ---- Keys and values ---------------------------------------------------------

namespace MLangKeys {

// Key for a single text property: name "Button1" and property "Caption" give "Button1_Caption".
QString TextKey(const QString& name, const QString& property) {
    return name + u'_' + property;
}

// Key for one entry of a list property: ("ComboBox1", "Items", 2) gives "ComboBox1_Items[2]".
QString ItemKey(const QString& name, const QString& property, int index) {
    return QStringLiteral("%1_%2[%3]").arg(name, property).arg(index);
}

// The three font keys use the component name as a prefix: "Form1" gives "Form1_FontName",
// "Form1_FontSize" and "Form1_FontCharset".
QString FontNameKey(const QString& name) {
    return name + QStringLiteral("_FontName");
}

QString FontSizeKey(const QString& name) {
    return name + QStringLiteral("_FontSize");
}

QString FontCharsetKey(const QString& name) {
    return name + QStringLiteral("_FontCharset");
}

QString ColumnCaptionKey(const QString& name, int index) {
    return ItemKey(name, QStringLiteral("ColumnCaption"), index);
}

QString ItemCaptionKey(const QString& name, int index) {
    return ItemKey(name, QStringLiteral("ItemCaption"), index);
}

// Numbers the item and the column after the first one, so ("ListView1", 3, 0) gives
// "ListView1_SubItem[3]Caption[0]".
QString SubItemCaptionKey(const QString& name, int item, int subItem) {
    return QStringLiteral("%1_SubItem[%2]Caption[%3]").arg(name).arg(item).arg(subItem);
}

QString ItemTextKey(const QString& name, int index) {
    return ItemKey(name, QStringLiteral("ItemText"), index);
}

QString SectionsTextKey(const QString& name, int index) {
    return ItemKey(name, QStringLiteral("SectionsText"), index);
}

QString ColumnsCaptionKey(const QString& name, int index) {
    return ItemKey(name, QStringLiteral("ColumnsCaption"), index);
}

// Reverses EncodeValue. It strips one pair of enclosing angle brackets and turns each literal
// backslash-n into a newline. A stored "<Line1\nLine2>" with a literal backslash gives "Line1", a
// newline, then "Line2", and "<>" gives an empty string.
QString DecodeValue(const QString& stored) {
    QString text = stored;
    if (text.size() >= 2 && text.front() == u'<' && text.back() == u'>')
        text = text.mid(1, text.size() - 2);
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return text;
}

QString EncodeValue(const QString& text, bool addBracket) {
    QString value = text;
    // Every form of line break becomes the two characters backslash and n, so the value fits on
    // one INI line; CR LF is replaced first so it becomes one marker rather than two.
    value.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    value.replace(u'\n', QLatin1String("\\n"));
    value.replace(u'\r', QLatin1String("\\n"));
    // Reading trims blanks and drops enclosing quotes or brackets; bracket
    // such values so they come back unchanged.
    const bool wouldChange =
        !value.isEmpty() && (value.front().isSpace() || value.back().isSpace() ||
                             (value.size() >= 2 && value.front() == value.back() &&
                              (value.front() == u'"' || value.front() == u'\'')) ||
                             (value.size() >= 2 && value.front() == u'<' && value.back() == u'>'));
    // For example " Save" with a leading blank is stored as "< Save>", and "<b>" is stored as
    // "<<b>>"; DecodeValue turns these back into " Save" and "<b>".
    if (addBracket || wouldChange)
        return u'<' + value + u'>';
    return value;
}

// Drops the last four characters of the bare file name, which covers a dot and a three-letter
// extension: "lang/Deutsch.lng" gives "Deutsch", and a name shorter than four characters gives an
// empty string.
QString DefaultLanguageName(const QString& langFileName) {
    const QString file = QFileInfo(langFileName).fileName();
    return file.left(std::max<qsizetype>(0, file.size() - 4));
}

// Header lines for a new [Info] section. The final blank line separates the header from the
// existing content when ensureInfoSection puts it in front.
QStringList InfoHeaderLines(const QString& languageName) {
    return {QStringLiteral("[Info]"), QStringLiteral("Ver=1.0"),
            QStringLiteral("LanguageName=") + languageName, QStringLiteral("LanguageID=0x0409"),
            QString()};
}

// Matches name=value entries case-insensitively and splits at the first '=', so a value may itself
// contain '='. A missing entry returns an empty string, and callers cannot tell that apart from an
// empty value.
QString ListValue(const QStringList& list, const QString& name) {
    for (const QString& entry : list) {
        const qsizetype eq = entry.indexOf(u'=');
        if (eq >= 0 && entry.left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return entry.mid(eq + 1);
    }
    return QString();
}

// Replaces the value of the first matching entry and keeps that entry's key spelling; when nothing
// matches, a new name=value entry is appended.
void SetListValue(QStringList& list, const QString& name, const QString& value) {
    for (QString& entry : list) {
        const qsizetype eq = entry.indexOf(u'=');
        if (eq >= 0 && entry.left(eq).compare(name, Qt::CaseInsensitive) == 0) {
            entry = entry.left(eq + 1) + value;
            return;
        }
    }
    list << name + u'=' + value;
}

} // namespace MLangKeys

using namespace MLangKeys;

// ---- Property access -----------------------------------------------------------

namespace {

// A getter and setter pair that lets the Walker read and write one text without knowing which
// widget type is behind it.
struct TextAccess {
    std::function<QString()> get;
    std::function<void(const QString&)> set;
};

// Access to an indexed list of texts; set changes a single entry by its position.
struct ListAccess {
    std::function<QStringList()> get;
    std::function<void(int, const QString&)> set;
};

struct FontAccess {
    std::function<QFont()> get;
    std::function<void(const QFont&)> set;
};

// A top-level window that is not a popup menu. Menus are windows in Qt, but here they are handled
// as ordinary components.
bool isFormWindow(const QObject* o) {
    const auto* w = qobject_cast<const QWidget*>(o);
    return w && w->isWindow() && !qobject_cast<const QMenu*>(w);
}

// A Qt property (declared or dynamic) named exactly like the translated one.
std::optional<TextAccess> namedTextProperty(QObject* o, const QString& p) {
    const QByteArray name = p.toLatin1();
    const QVariant v = o->property(name.constData());
    // Only a property that exists and holds a QString qualifies; a missing property or one of
    // another type falls through to the Caption and Hint mappings.
    if (!v.isValid() || v.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return TextAccess{[o, name] { return o->property(name.constData()).toString(); },
                      [o, name](const QString& t) { o->setProperty(name.constData(), t); }};
}

std::optional<ListAccess> namedListProperty(QObject* o, const QString& p) {
    const QByteArray name = p.toLatin1();
    const QVariant v = o->property(name.constData());
    if (!v.isValid() || v.metaType().id() != QMetaType::QStringList)
        return std::nullopt;
    return ListAccess{[o, name] { return o->property(name.constData()).toStringList(); },
                      [o, name](int i, const QString& t) {
                          // Reads the whole list, changes one entry and writes the list back; an
                          // index out of range leaves the property untouched.
                          QStringList l = o->property(name.constData()).toStringList();
                          if (i >= 0 && i < l.size()) {
                              l[i] = t;
                              o->setProperty(name.constData(), l);
                          }
                      }};
}

// The tab widget a page belongs to, when o is one of its pages.
QTabWidget* tabWidgetOfPage(QObject* o) {
    // The pages of a QTabWidget sit in its internal QStackedWidget, so a page's grandparent is the
    // tab widget.
    auto* stack = qobject_cast<QStackedWidget*>(o->parent());
    return stack ? qobject_cast<QTabWidget*>(stack->parent()) : nullptr;
}

// Maps the generic "Caption" onto the visible title of each supported kind, checked in this order;
// windows and dock widgets use their window title, and tab pages use their tab text.
std::optional<TextAccess> captionOf(QObject* o) {
    if (auto* a = qobject_cast<QAction*>(o))
        return TextAccess{[a] { return a->text(); }, [a](const QString& t) { a->setText(t); }};
    if (auto* m = qobject_cast<QMenu*>(o))
        return TextAccess{[m] { return m->title(); }, [m](const QString& t) { m->setTitle(t); }};
    if (auto* b = qobject_cast<QAbstractButton*>(o))
        return TextAccess{[b] { return b->text(); }, [b](const QString& t) { b->setText(t); }};
    if (auto* l = qobject_cast<QLabel*>(o))
        return TextAccess{[l] { return l->text(); }, [l](const QString& t) { l->setText(t); }};
    if (auto* g = qobject_cast<QGroupBox*>(o))
        return TextAccess{[g] { return g->title(); }, [g](const QString& t) { g->setTitle(t); }};
    if (isFormWindow(o) || qobject_cast<QDockWidget*>(o)) {
        auto* w = static_cast<QWidget*>(o);
        return TextAccess{[w] { return w->windowTitle(); },
                          [w](const QString& t) { w->setWindowTitle(t); }};
    }
    if (auto* tabs = tabWidgetOfPage(o)) {
        auto* page = static_cast<QWidget*>(o);
        // The tab index is looked up again on every call, so the access stays correct if tabs are
        // reordered after it was made.
        return TextAccess{
            [tabs, page] { return tabs->tabText(tabs->indexOf(page)); },
            [tabs, page](const QString& t) { tabs->setTabText(tabs->indexOf(page), t); }};
    }
    return std::nullopt;
}

// Maps "Hint" onto an action's status tip or onto any widget's tool tip.
std::optional<TextAccess> hintOf(QObject* o) {
    if (auto* a = qobject_cast<QAction*>(o))
        return TextAccess{[a] { return a->statusTip(); },
                          [a](const QString& t) { a->setStatusTip(t); }};
    if (auto* w = qobject_cast<QWidget*>(o))
        return TextAccess{[w] { return w->toolTip(); },
                          [w](const QString& t) { w->setToolTip(t); }};
    // Tray icons and other objects that carry a tool tip.
    return namedTextProperty(o, QStringLiteral("toolTip"));
}

std::optional<TextAccess> textProperty(QObject* o, const QString& p) {
    // A property with exactly this name wins over the Caption and Hint mappings, so a widget that
    // declares its own Caption property keeps that meaning.
    if (auto exact = namedTextProperty(o, p))
        return exact;
    if (p == QLatin1String("Caption"))
        return captionOf(o);
    if (p == QLatin1String("Hint"))
        return hintOf(o);
    return std::nullopt;
}

std::optional<ListAccess> listProperty(QObject* o, const QString& p) {
    // Uses the same priority as textProperty: a real QStringList property comes first, then Items,
    // Tabs and Lines are mapped onto combo boxes, list widgets, tab bars, tab widgets and text
    // edits.
    if (auto exact = namedListProperty(o, p))
        return exact;
    if (p == QLatin1String("Items")) {
        if (auto* c = qobject_cast<QComboBox*>(o))
            return ListAccess{[c] {
                                  QStringList l;
                                  for (int i = 0; i < c->count(); ++i)
                                      l << c->itemText(i);
                                  return l;
                              },
                              [c](int i, const QString& t) { c->setItemText(i, t); }};
        if (auto* lw = qobject_cast<QListWidget*>(o))
            return ListAccess{[lw] {
                                  QStringList l;
                                  for (int i = 0; i < lw->count(); ++i)
                                      l << lw->item(i)->text();
                                  return l;
                              },
                              [lw](int i, const QString& t) { lw->item(i)->setText(t); }};
    }
    if (p == QLatin1String("Tabs")) {
        if (auto* bar = qobject_cast<QTabBar*>(o))
            return ListAccess{[bar] {
                                  QStringList l;
                                  for (int i = 0; i < bar->count(); ++i)
                                      l << bar->tabText(i);
                                  return l;
                              },
                              [bar](int i, const QString& t) { bar->setTabText(i, t); }};
        // A tab widget whose pages carry no names is a plain tab control; named
        // pages are components of their own, translated by their caption.
        if (auto* tw = qobject_cast<QTabWidget*>(o)) {
            // One named page makes the whole tab widget return no list, so the page titles are not
            // translated twice.
            for (int i = 0; i < tw->count(); ++i)
                if (!tw->widget(i)->objectName().isEmpty())
                    return std::nullopt;
            return ListAccess{[tw] {
                                  QStringList l;
                                  for (int i = 0; i < tw->count(); ++i)
                                      l << tw->tabText(i);
                                  return l;
                              },
                              [tw](int i, const QString& t) { tw->setTabText(i, t); }};
        }
    }
    if (p == QLatin1String("Lines")) {
        // An empty editor gives no lines instead of one empty line, so nothing is written for it;
        // "a\nb" gives two entries.
        auto lines = [](const QString& text) {
            return text.isEmpty() ? QStringList() : text.split(u'\n');
        };
        if (auto* pe = qobject_cast<QPlainTextEdit*>(o))
            return ListAccess{[pe, lines] { return lines(pe->toPlainText()); },
                              [pe, lines](int i, const QString& t) {
                                  // For each change the text is read and split again, and the
                                  // whole document is replaced with the joined lines.
                                  QStringList l = lines(pe->toPlainText());
                                  l[i] = t;
                                  pe->setPlainText(l.join(u'\n'));
                              }};
        if (auto* te = qobject_cast<QTextEdit*>(o))
            return ListAccess{[te, lines] { return lines(te->toPlainText()); },
                              [te, lines](int i, const QString& t) {
                                  QStringList l = lines(te->toPlainText());
                                  l[i] = t;
                                  te->setPlainText(l.join(u'\n'));
                              }};
    }
    return std::nullopt;
}

// For a widget, "Font" means the widget's own font; any other name must be an existing property
// that holds a QFont.
std::optional<FontAccess> fontProperty(QObject* o, const QString& p) {
    auto* w = qobject_cast<QWidget*>(o);
    if (w && p == QLatin1String("Font"))
        return FontAccess{[w] { return w->font(); }, [w](const QFont& f) { w->setFont(f); }};
    const QByteArray name = p.toLatin1();
    const QVariant v = o->property(name.constData());
    if (!v.isValid() || v.metaType().id() != QMetaType::QFont)
        return std::nullopt;
    return FontAccess{[o, name] { return o->property(name.constData()).value<QFont>(); },
                      [o, name](const QFont& f) { o->setProperty(name.constData(), f); }};
}

// Converts pixel-sized fonts at three quarters, so 16 px gives 12. A font with neither size gives
// 0, which callers treat as having no size.
int pointSizeOf(const QFont& f) {
    if (f.pointSize() > 0)
        return f.pointSize();
    return f.pixelSize() > 0 ? qRound(f.pixelSize() * 0.75) : 0;
}

// Qt fonts carry no character set; the file's value is kept for round trips.
constexpr int kDefaultCharset = 1;

} // namespace

// ---- The component ---------------------------------------------------------------

struct TMLang::ExtraText {
    // A text added through RegisterText. It is keyed TextKey(name, property) and reached only
    // through the callbacks it was given.
    QString name;
    QString property;
    std::function<QString()> get;
    std::function<void(const QString&)> set;
};

// Carries out one translation pass for Translate through the component's current TIniFile and
// section. It is built fresh for each pass, so savedSizes only holds sizes from that pass, and
// failed writes are recorded rather than stopping the pass.
class TMLang::Walker {
public:
    explicit Walker(TMLang& lang) : m(lang), ini(*lang.m_ini) {}

    QString read(const QString& key) const { return ini.ReadString(m.m_section, key, QString()); }

    void write(const QString& key, const QString& value) {
        // A failed write only sets writeFailed; the pass goes on, so the remaining texts still get
        // translated.
        if (!ini.WriteString(m.m_section, key, value))
            writeFailed = true;
    }

    bool mayCreate(const QString& text) const {
        // Writing a missing entry needs auto-create mode, and an empty text is written only when
        // empty strings are not ignored.
        return m.m_autoCreateMode && (!text.isEmpty() || !m.m_ignoreEmptyString);
    }

    void translateText(const QString& key, const std::function<QString()>& get,
                       const std::function<void(const QString&)>& set) {
        // A non-empty stored value wins and is applied only when it differs from the current text.
        // An empty or missing entry counts as untranslated, so the current text may be written out
        // as the new entry.
        const QString stored = read(key);
        const QString current = get();
        if (!stored.isEmpty()) {
            const QString text = DecodeValue(stored);
            if (text != current)
                set(text);
        } else if (mayCreate(current)) {
            write(key, EncodeValue(current, m.m_addBracket));
        }
    }

    void translateList(const QString& key, const QString& p, const ListAccess& list) {
        // The list is copied once before the loop, so each getter reads the original text even
        // after earlier setters have changed the widget.
        const QStringList items = list.get();
        for (int i = 0; i < items.size(); ++i)
            translateText(
                ItemKey(key, p, i), [&items, i] { return items[i]; },
                [&list, i](const QString& t) { list.set(i, t); });
    }

    // Takes the owner's font from the first of Font, DefaultFont or DefItemFont that the owner
    // exposes. Family and size come from the file when present; otherwise, in auto-create mode,
    // they are written from the current font.
    void ownerFont(const QString& n) {
        std::optional<FontAccess> font;
        for (const char* p : {"Font", "DefaultFont", "DefItemFont"})
            if ((font = fontProperty(m.m_owner, QLatin1String(p))))
                break;
        if (!font)
            return;
        QFont f = font->get();
        const QString name = read(FontNameKey(n));
        if (!name.isEmpty())
            f.setFamily(name);
        else if (m.m_autoCreateMode)
            write(FontNameKey(n), f.family());
        const int size = ini.ReadInteger(m.m_section, FontSizeKey(n), 0);
        if (size > 0)
            f.setPointSize(size);
        else if (m.m_autoCreateMode)
            write(FontSizeKey(n), QString::number(pointSizeOf(f)));
        // The charset is only recorded, with kDefaultCharset, because there is nothing in QFont to
        // apply it to.
        const int charset = ini.ReadInteger(m.m_section, FontCharsetKey(n), -1);
        if (charset == -1 && m.m_autoCreateMode)
            write(FontCharsetKey(n), QString::number(kDefaultCharset));
        // The font is set only when it changed, so an unchanged font is not applied again.
        if (f != font->get())
            font->set(f);
    }

    void componentFonts(QObject* o, const QString& n, const QString& ownerName) {
        // A component's entries fall back to the owner's: with no own FontName the form's FontName
        // is used, and size and charset work the same way. The font is checked under each name in
        // FontPropertyNames.
        for (const QString& p : m.m_fontPropertyNames) {
            const auto font = fontProperty(o, p);
            if (!font)
                continue;
            QFont f = font->get();
            QString name = read(FontNameKey(n));
            if (name.isEmpty())
                name = read(FontNameKey(ownerName));
            if (!name.isEmpty()) {
                f.setFamily(name);
                // Components that also keep the font in their own FontName, FontSize or
                // FontCharset properties have those updated to match.
                if (namedTextProperty(o, QStringLiteral("FontName")))
                    o->setProperty("FontName", name);
            }
            int size = ini.ReadInteger(m.m_section, FontSizeKey(n), 0);
            // A listed control with no size entry keeps its own size. For example, a label saved
            // at 14 pt on a form set to 9 pt stays at 14, and Label1_FontSize=14 is written unless
            // the label has a FontSize property.
            if (size == 0 && m.m_saveFontSizeCtrls.contains(n)) {
                // Its own size, from before the form's font reached it through
                // inheritance; pinned so it stays.
                const auto saved = savedSizes.find(o);
                const int own = saved != savedSizes.end() ? saved->second : pointSizeOf(f);
                if (own > 0)
                    f.setPointSize(own);
                if (m.m_autoCreateMode) {
                    const QVariant prop = o->property("FontSize");
                    write(FontSizeKey(n), QString::number(prop.isValid() ? prop.toInt() : own));
                }
            } else {
                // Otherwise the component's own size entry wins, then the owner's; if both are
                // zero, the size is left alone.
                if (size == 0)
                    size = ini.ReadInteger(m.m_section, FontSizeKey(ownerName), 0);
                if (size > 0) {
                    f.setPointSize(size);
                    if (o->property("FontSize").isValid())
                        o->setProperty("FontSize", size);
                }
            }
            int charset = ini.ReadInteger(m.m_section, FontCharsetKey(n), -1);
            if (charset == -1)
                charset = ini.ReadInteger(m.m_section, FontCharsetKey(ownerName), -1);
            if (charset != -1 && o->property("FontCharset").isValid())
                o->setProperty("FontCharset", charset);
            if (f != font->get())
                font->set(f);
        }
    }

    // Column captions and rows of a flat tree widget, the list view here.
    void listView(QTreeWidget* tree, const QString& n) {
        // Header captions are keyed by column index, so Name_ColumnCaption[i] follows the column's
        // position.
        if (m.m_includeListViewHead) {
            QTreeWidgetItem* head = tree->headerItem();
            for (int i = 0; i < tree->columnCount(); ++i)
                translateText(
                    ColumnCaptionKey(n, i), [head, i] { return head->text(i); },
                    [head, i](const QString& t) { head->setText(i, t); });
        }
        if (m.m_includeListViewItems) {
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                QTreeWidgetItem* item = tree->topLevelItem(i);
                translateText(
                    ItemCaptionKey(n, i), [item] { return item->text(0); },
                    [item](const QString& t) { item->setText(0, t); });
                // Columns after the first are sub-items numbered from zero, so column 2 of row 4
                // uses Name_SubItem[4]Caption[1].
                for (int j = 1; j < tree->columnCount(); ++j)
                    translateText(
                        SubItemCaptionKey(n, i, j - 1), [item, j] { return item->text(j); },
                        [item, j](const QString& t) { item->setText(j, t); });
            }
        }
    }

    void treeView(QTreeWidget* tree, const QString& n) {
        // Items are numbered depth-first, with each parent before its children. A tree with A
        // (children A1, A2) and B gives A=0, A1=1, A2=2 and B=3, so adding an item shifts every
        // later key.
        int index = 0;
        // std::function lets the lambda call itself, and index is captured by reference, so
        // numbering continues across top-level items.
        std::function<void(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* item) {
            translateText(
                ItemTextKey(n, index++), [item] { return item->text(0); },
                [item](const QString& t) { item->setText(0, t); });
            for (int c = 0; c < item->childCount(); ++c)
                visit(item->child(c));
        };
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            visit(tree->topLevelItem(i));
    }

    // Header sections and grid column titles both live in the model's header.
    void headerTexts(QAbstractItemModel* model, Qt::Orientation orientation, int count,
                     const std::function<QString(int)>& key) {
        // A view without a model has no headers to translate.
        if (!model)
            return;
        for (int i = 0; i < count; ++i)
            translateText(
                key(i),
                [model, orientation, i] { return model->headerData(i, orientation).toString(); },
                [model, orientation, i](const QString& t) {
                    // A model may refuse setHeaderData, and then the header text stays as it was.
                    model->setHeaderData(i, orientation, t);
                });
    }

    void textsOf(QObject* o, const QString& n, bool isOwner) {
        for (const QString& p : m.m_stringProperties) {
            // With IgnoreFormCaption set, the owner's Caption is neither read nor created, so the
            // window title is left as it is.
            if (isOwner && m.m_ignoreFormCaption && p == QLatin1String("Caption"))
                continue;
            if (const auto text = textProperty(o, p))
                translateText(TextKey(n, p), text->get, text->set);
        }
        for (const QString& p : m.m_stringsProperties)
            if (const auto list = listProperty(o, p))
                translateList(n, p, *list);
    }

    void component(QObject* o, const QString& ownerName) {
        const QString n = o->objectName();
        // Fonts are handled first for every component, including the trees, headers and grids that
        // return early below.
        componentFonts(o, n, ownerName);
        if (auto* tree = qobject_cast<QTreeWidget*>(o)) {
            // A tree without root decoration is handled as a flat list view. A decorated tree is
            // walked as a tree only when IncludeTreeViewItems is set; otherwise it falls through
            // to the ordinary text properties.
            if (!tree->rootIsDecorated()) {
                listView(tree, n);
                return;
            }
            if (m.m_includeTreeViewItems) {
                treeView(tree, n);
                return;
            }
        }
        if (auto* header = qobject_cast<QHeaderView*>(o)) {
            headerTexts(header->model(), header->orientation(), header->count(),
                        [&n](int i) { return SectionsTextKey(n, i); });
            return;
        }
        if (auto* grid = qobject_cast<QTableView*>(o)) {
            // Grid column titles come from the model's horizontal header, keyed
            // Name_ColumnsCaption[i].
            QAbstractItemModel* model = grid->model();
            headerTexts(model, Qt::Horizontal, model ? model->columnCount() : 0,
                        [&n](int i) { return ColumnsCaptionKey(n, i); });
            return;
        }
        textsOf(o, n, false);
    }

    bool skipped(QObject* o) const {
        // Timers, splitters and language components are left out, and so is any name listed in
        // IgnoreControls.
        return qobject_cast<QTimer*>(o) || qobject_cast<QSplitter*>(o) ||
               qobject_cast<TMLang*>(o) || m.m_ignoreControls.contains(o->objectName());
    }

    // Designed components in creation order; a child window is a form of its
    // own whose controls belong to it, not to this form.
    static void collect(QObject* parent, std::vector<QObject*>& out) {
        // A child form is still collected, so its own title is translated here, but its
        // descendants are not.
        for (QObject* child : parent->children()) {
            const QString name = child->objectName();
            // Names starting with qt_ belong to Qt's internal helper objects and are not
            // collected.
            if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
                out.push_back(child);
            if (!isFormWindow(child))
                collect(child, out);
        }
    }

    void run() {
        QWidget* owner = m.m_owner;
        const QString ownerName = m.ownerName();
        std::vector<QObject*> components;
        collect(owner, components);
        // Registered components are added only if collect did not already find them; QPointer
        // drops ones that have been deleted.
        for (const QPointer<QObject>& extra : m.m_extraComponents)
            if (extra &&
                std::find(components.begin(), components.end(), extra.data()) == components.end())
                components.push_back(extra.data());
        // Sizes are recorded before ownerFont changes the form's font, which child widgets could
        // otherwise inherit.
        for (QObject* o : components)
            if (auto* w = qobject_cast<QWidget*>(o);
                w && m.m_saveFontSizeCtrls.contains(o->objectName()))
                savedSizes[o] = pointSizeOf(w->font());

        // The order is the owner's font, so components can fall back to its entries, then the
        // owner's texts, then each component, then the registered texts.
        ownerFont(ownerName);
        textsOf(owner, ownerName, true);
        for (QObject* o : components)
            if (!skipped(o))
                component(o, ownerName);
        for (const ExtraText& t : m.m_extraTexts)
            if (!m.m_ignoreControls.contains(t.name))
                translateText(TextKey(t.name, t.property), t.get, t.set);
    }

    TMLang& m;
    TIniFile& ini;
    // Point sizes of SaveFontSizeCtrls widgets, taken before this pass changed any font.
    std::map<QObject*, int> savedSizes;
    // Set by any failed write; Translate reports it together with its own failures.
    bool writeFailed = false;
};

namespace {

// Called in the base-class initializer, so an owner that is not a widget throws TMLangOwnerError
// before any member is built.
QObject* requireForm(QObject* owner) {
    if (!qobject_cast<QWidget*>(owner))
        throw TMLangOwnerError();
    return owner;
}

// A relative name is resolved against the program folder, or kept as it is when that folder is
// empty.
QString resolveLangFile(const QString& name) {
    if (QDir::isAbsolutePath(name))
        return name;
    const QString base = GetProgramFolder();
    return base.isEmpty() ? name : base + u'/' + name;
}

} // namespace

TMLang::TMLang(QObject* owner, const QString& sectionName)
    : QObject(requireForm(owner)), m_owner(static_cast<QWidget*>(owner)), m_section(sectionName),
      m_fullFileName(resolveLangFile(m_langFileName)),
      m_ini(std::make_unique<TIniFile>(m_fullFileName)) {
    setObjectName(QStringLiteral("MLang"));
}

TMLang::~TMLang() = default;

// When the form has no object name, falls back to the section name without a leading T: section
// "TMainForm" gives "MainForm".
QString TMLang::ownerName() const {
    const QString name = m_owner->objectName();
    if (!name.isEmpty())
        return name;
    return m_section.startsWith(u'T') ? m_section.mid(1) : m_section;
}

// When the component is not yet active, the Refresh inside SetLangFileName does nothing, so the
// form is translated once, by SetActiveNow.
void TMLang::Activate() {
    SetLangFileName(GetLanguageFileName());
    SetActiveNow(true);
}

// Resolves the path, calls ForceFileFolder, opens a new TIniFile on that path, then translates
// again.
void TMLang::SetLangFileName(const QString& fileName) {
    m_langFileName = fileName;
    m_fullFileName = resolveLangFile(fileName);
    ForceFileFolder(m_fullFileName);
    m_ini = std::make_unique<TIniFile>(m_fullFileName);
    Refresh();
}

// Like each setter below, stores the option and calls Refresh, which translates again straight
// away while active.
void TMLang::SetIgnoreEmptyString(bool on) {
    m_ignoreEmptyString = on;
    Refresh();
}

void TMLang::SetAutoCreateMode(bool on) {
    m_autoCreateMode = on;
    Refresh();
}

void TMLang::SetStringProperties(const QStringList& names) {
    m_stringProperties = names;
    Refresh();
}

void TMLang::SetStringsProperties(const QStringList& names) {
    m_stringsProperties = names;
    Refresh();
}

void TMLang::SetIgnoreControls(const QStringList& names) {
    m_ignoreControls = names;
    Refresh();
}

void TMLang::SetSaveFontSizeCtrls(const QStringList& names) {
    m_saveFontSizeCtrls = names;
    Refresh();
}

void TMLang::SetIgnoreFormCaption(bool on) {
    m_ignoreFormCaption = on;
    Refresh();
}

void TMLang::SetIncludeListViewItems(bool on) {
    m_includeListViewItems = on;
    Refresh();
}

void TMLang::SetIncludeListViewHead(bool on) {
    m_includeListViewHead = on;
    Refresh();
}

void TMLang::SetIncludeTreeViewItems(bool on) {
    m_includeTreeViewItems = on;
    Refresh();
}

void TMLang::SetFontPropertyNames(const QStringList& names) {
    m_fontPropertyNames = names;
    Refresh();
}

void TMLang::SetStrList(const QStringList& entries) {
    m_strList = entries;
    Refresh();
}

void TMLang::SetActiveNow(bool on) {
    m_activeNow = on;
    Refresh();
}

// Translation runs only while ActiveNow is set, so options set before activation do not touch the
// file.
void TMLang::Refresh() {
    // Texts set by a running translation may call back into here.
    if (m_activeNow && !m_inTranslate)
        Translate();
}

// A null component is ignored but still triggers Refresh; duplicates kept here are dropped in run.
void TMLang::RegisterComponent(QObject* component) {
    if (component)
        m_extraComponents.emplace_back(component);
    Refresh();
}

void TMLang::RegisterText(const QString& name, const QString& property,
                          std::function<QString()> get, std::function<void(const QString&)> set) {
    // Registered texts are translated after all components on each pass.
    m_extraTexts.push_back({name, property, std::move(get), std::move(set)});
    Refresh();
}

// Runs before BeginUpdate and writes the file directly. When no Info section exists, the header
// lines are put in front of the existing content, which keeps the other sections as they were.
void TMLang::ensureInfoSection(bool& writeFailed) {
    const QString defaultName = DefaultLanguageName(m_langFileName);
    const QString info = QStringLiteral("Info");
    if (!m_ini->SectionExists(info)) {
        QStringList lines;
        QFile in(m_fullFileName);
        if (in.open(QIODevice::ReadOnly)) {
            QString text = QString::fromUtf8(in.readAll());
            // A UTF-8 byte order mark is removed so it does not end up after the new header.
            if (text.startsWith(QChar(0xFEFF)))
                text.remove(0, 1);
            text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            lines = text.split(u'\n');
            // The empty piece left by a final newline is removed, because the join below adds one
            // line ending of its own.
            if (!lines.isEmpty() && lines.last().isEmpty())
                lines.removeLast();
        }
        lines = InfoHeaderLines(defaultName) + lines;
        // QSaveFile replaces the target only on commit, so a failed write leaves the old file in
        // place.
        QSaveFile out(m_fullFileName);
        const QByteArray data =
            (lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n")).toUtf8();
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit())
            writeFailed = true;
    }
}

void TMLang::readInfoValues(bool& writeFailed) {
    const QString defaultName = DefaultLanguageName(m_langFileName);
    const QString info = QStringLiteral("Info");
    // Returns the stored value, or the default; in auto-create mode the default is also written
    // into Info.
    const auto readOrCreate = [&](const QString& key, const QString& def) {
        const QString value = m_ini->ReadString(info, key, QString());
        if (!value.isEmpty())
            return value;
        if (m_autoCreateMode && !m_ini->WriteString(info, key, def))
            writeFailed = true;
        return def;
    };
    m_languageName = readOrCreate(QStringLiteral("LanguageName"), defaultName);
    m_languageID = readOrCreate(QStringLiteral("LanguageID"), QStringLiteral("0x0409"));
    m_ver = readOrCreate(QStringLiteral("Ver"), QStringLiteral("1.0"));
}

void TMLang::Translate() {
    // m_inTranslate keeps setters called during the pass from starting a nested Translate.
    m_inTranslate = true;
    bool writeFailed = false;
    ensureInfoSection(writeFailed);
    // One read and one write of the file for the whole pass.
    m_ini->BeginUpdate();
    readInfoValues(writeFailed);
    Walker walker(*this);
    walker.run();
    m_translating = true;
    // StrList entries are name=value pairs whose value is the default text. A stored translation
    // replaces that value in place; otherwise the default may be written to the file.
    for (QString& entry : m_strList) {
        const qsizetype eq = entry.indexOf(u'=');
        // An entry without '=' or with an empty name is skipped.
        if (eq <= 0)
            continue;
        const QString name = entry.left(eq);
        const QString stored = walker.read(name);
        if (!stored.isEmpty())
            entry = name + u'=' + DecodeValue(stored);
        else if (walker.mayCreate(entry.mid(eq + 1)))
            walker.write(name, EncodeValue(entry.mid(eq + 1), m_addBracket));
    }
    m_translating = false;
    if (!m_ini->EndUpdate())
        writeFailed = true;
    m_inTranslate = false;
    // The warning appears once per component, however many passes fail.
    if ((writeFailed || walker.writeFailed) && !m_warnedWriteFailure) {
        m_warnedWriteFailure = true;
        qWarning("Language file %s cannot be written; missing texts stay untranslated there.",
                 qPrintable(m_fullFileName));
    }
}

// Looks in StrList first, and reads the section only when that gives nothing and create is set; in
// auto-create mode it writes def as the new entry. It then falls back to def and finally to the
// name, so GetString("Msg1", false, "") returns "Msg1".
QString TMLang::GetString(const QString& name, bool create, const QString& def) {
    if (name.isEmpty())
        return QString();
    QString text = ListValue(m_strList, name);
    if (text.isEmpty() && create) {
        const QString stored = m_ini->ReadString(m_section, name, QString());
        if (!stored.isEmpty()) {
            text = DecodeValue(stored);
        } else if (m_autoCreateMode && (!def.isEmpty() || !m_ignoreEmptyString)) {
            if (!m_ini->WriteString(m_section, name, EncodeValue(def, m_addBracket)) &&
                !m_warnedWriteFailure) {
                m_warnedWriteFailure = true;
                qWarning("Language file %s cannot be written.", qPrintable(m_fullFileName));
            }
        }
    }
    if (text.isEmpty())
        text = def;
    if (text.isEmpty())
        text = name;
    // A literal backslash-n in a StrList value or in def becomes a newline; values read from the
    // file were already decoded.
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return text;
}
