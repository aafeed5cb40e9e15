#pragma once
// The language component every form owns: it translates the form's texts from
// a language file (an INI file with one section per form class) and writes the
// texts it does not find there, so one run yields a complete, editable file.
// It also serves named strings to code through GetString.
//
// Components are the owner's descendants with an objectName (Qt's internal
// "qt_..." objects aside), depth first; a child window other than a menu is a
// form of its own: its title is translated here, its controls are not. Texts:
//   Caption  window title (forms, dialogs, dock widgets); QAction text; QMenu
//            title; button and label text; group box title; the tab text of a
//            named page of a QTabWidget
//   Hint     QAction status tip; widget tool tip; any "toolTip" property
//            (tray icon)
//   Items    QComboBox and QListWidget item texts
//   Tabs     QTabBar texts; QTabWidget texts when its pages are unnamed
//   Lines    QPlainTextEdit / QTextEdit lines
//   Font     a widget's font; other font names are QFont properties
// Any other name (Title, HintTitle, ...) is a QString or QStringList property
// of that exact name, declared or dynamic; such a property also takes
// precedence over the mapping above. List views are QTreeWidgets without root
// decoration, tree views decorated ones, data grids QTableViews, header
// controls stand-alone QHeaderViews. Timers, splitters and TMLang objects carry
// no texts; ignoring a control leaves its children translated.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QWidget;
class TIniFile;

// Key building and value rules of the language file, free of widgets.
namespace MLangKeys {

// N_P, e.g. btnOK_Caption.
QString TextKey(const QString& name, const QString& property);
// N_P[i], e.g. lstHotKeys_Items[0].
QString ItemKey(const QString& name, const QString& property, int index);
// N_FontName, N_FontSize, N_FontCharset.
QString FontNameKey(const QString& name);
QString FontSizeKey(const QString& name);
QString FontCharsetKey(const QString& name);
// N_ColumnCaption[i], N_ItemCaption[i], N_SubItem[i]Caption[j], N_ItemText[i],
// N_SectionsText[i], N_ColumnsCaption[i].
QString ColumnCaptionKey(const QString& name, int index);
QString ItemCaptionKey(const QString& name, int index);
QString SubItemCaptionKey(const QString& name, int item, int subItem);
QString ItemTextKey(const QString& name, int index);
QString SectionsTextKey(const QString& name, int index);
QString ColumnsCaptionKey(const QString& name, int index);

// A stored value as read from the file to the text it stands for: one pair of
// enclosing "<" ">" is dropped (so blanks inside survive) and the two
// characters \n become a line break.
QString DecodeValue(const QString& stored);
// A text to the value written to the file. Line breaks become \n; the value is
// bracketed when asked, and also whenever reading it back would change it
// (blanks at either end, quotes or brackets around it).
QString EncodeValue(const QString& text, bool addBracket);

// "English.ini" and "langs/English.ini" both give "English".
QString DefaultLanguageName(const QString& langFileName);
// The lines put in front of a file that has no [Info] section.
QStringList InfoHeaderLines(const QString& languageName);

// The value of the entry "name=value" whose name matches without regard to
// case; empty when there is none.
QString ListValue(const QStringList& list, const QString& name);
// Sets (or appends) the entry's value, keeping the entry's own name.
void SetListValue(QStringList& list, const QString& name, const QString& value);

} // namespace MLangKeys

// Thrown when the owner is not a form.
class TMLangOwnerError : public std::exception {
public:
    const char* what() const noexcept override { return "Owner Error!"; }
};

class TMLang : public QObject {
    Q_OBJECT
public:
    // owner: the form (any QWidget); it also becomes the QObject parent.
    // sectionName: the form's class name as the language file knows it
    // ("TfrmMain"). The form's own key prefix is owner->objectName(), or the
    // section name without its leading "T" when the owner has no name.
    // Throws TMLangOwnerError when owner is not a widget.
    TMLang(QObject* owner, const QString& sectionName);
    ~TMLang() override;

    // Points at GetLanguageFileName() and sets ActiveNow, as every form does
    // in its creation handler.
    void Activate();

    // Settings; every setter except SetAddBracket runs Refresh.
    QString LangFileName() const { return m_langFileName; }
    void SetLangFileName(const QString& fileName);
    bool IgnoreEmptyString() const { return m_ignoreEmptyString; }
    void SetIgnoreEmptyString(bool on);
    bool AutoCreateMode() const { return m_autoCreateMode; }
    void SetAutoCreateMode(bool on);
    bool AddBracket() const { return m_addBracket; }
    void SetAddBracket(bool on) { m_addBracket = on; }
    QStringList StringProperties() const { return m_stringProperties; }
    void SetStringProperties(const QStringList& names);
    QStringList StringsProperties() const { return m_stringsProperties; }
    void SetStringsProperties(const QStringList& names);
    QStringList IgnoreControls() const { return m_ignoreControls; }
    void SetIgnoreControls(const QStringList& names);
    QStringList SaveFontSizeCtrls() const { return m_saveFontSizeCtrls; }
    void SetSaveFontSizeCtrls(const QStringList& names);
    bool IgnoreFormCaption() const { return m_ignoreFormCaption; }
    void SetIgnoreFormCaption(bool on);
    bool IncludeListViewItems() const { return m_includeListViewItems; }
    void SetIncludeListViewItems(bool on);
    bool IncludeListViewHead() const { return m_includeListViewHead; }
    void SetIncludeListViewHead(bool on);
    bool IncludeTreeViewItems() const { return m_includeTreeViewItems; }
    void SetIncludeTreeViewItems(bool on);
    QStringList FontPropertyNames() const { return m_fontPropertyNames; }
    void SetFontPropertyNames(const QStringList& names);
    // Entries "name=value"; the values given before activation are defaults.
    QStringList StrList() const { return m_strList; }
    void SetStrList(const QStringList& entries);
    bool ActiveNow() const { return m_activeNow; }
    void SetActiveNow(bool on);

    // Further state.
    QString FullFileName() const { return m_fullFileName; }
    QString SectionName() const { return m_section; }
    QString LanguageName() const { return m_languageName; }
    QString LanguageID() const { return m_languageID; }
    QString Ver() const { return m_ver; }
    bool Translating() const { return m_translating; }

    // Translate when ActiveNow is set.
    void Refresh();
    void Translate();

    // The text for a named string: the StrList entry, else (with create) the
    // file's entry, writing def when it has none; else def; else the name.
    QString GetString(const QString& name, bool create, const QString& def);
    QString GetString(const QString& name, const QString& def = QString()) {
        return GetString(name, true, def);
    }

    // Texts the walk over the owner's children cannot reach: an object that is
    // not a descendant of the owner (a tray icon, a menu parented elsewhere)
    // is translated like an owned component, after them, under its objectName.
    void RegisterComponent(QObject* component);
    // A single text reached through code, stored under the key name_property.
    void RegisterText(const QString& name, const QString& property, std::function<QString()> get,
                      std::function<void(const QString&)> set);

private:
    struct ExtraText;
    class Walker;
    friend class Walker;

    QString ownerName() const;
    void ensureInfoSection(bool& writeFailed);
    void readInfoValues(bool& writeFailed);

    QWidget* m_owner = nullptr;
    QString m_section;
    QString m_langFileName = QStringLiteral("English.ini");
    QString m_fullFileName;
    std::unique_ptr<TIniFile> m_ini;
    bool m_ignoreEmptyString = false;
    bool m_autoCreateMode = true;
    bool m_addBracket = false;
    QStringList m_stringProperties{QStringLiteral("Caption"), QStringLiteral("Hint")};
    QStringList m_stringsProperties{QStringLiteral("Tabs"), QStringLiteral("Items")};
    QStringList m_ignoreControls;
    QStringList m_saveFontSizeCtrls;
    bool m_ignoreFormCaption = false;
    bool m_includeListViewItems = false;
    bool m_includeListViewHead = false;
    bool m_includeTreeViewItems = false;
    QStringList m_fontPropertyNames{
        QStringLiteral("DefaultFont"), QStringLiteral("Font"), QStringLiteral("DefItemFont"),
        QStringLiteral("ListBoxDefaultCaptionFont"), QStringLiteral("ListBoxDefaultFont")};
    QStringList m_strList;
    bool m_activeNow = false;
    QString m_languageName;
    QString m_languageID;
    QString m_ver = QStringLiteral("1.0");
    bool m_translating = false;
    bool m_inTranslate = false;
    bool m_warnedWriteFailure = false;
    std::vector<QPointer<QObject>> m_extraComponents;
    std::vector<ExtraText> m_extraTexts;
};
