/*
 * Finds the "*.skn" files of a folder as TSkinItem records, picks which one to show by name with
 * fallbacks, and on first use copies the shipped skins into an empty skins folder. SeedSkinsFolder
 * reuses ListSkinFiles both to test for existing skins and to enumerate the shipped ones.
 */
#include "SkinList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QStringList kSkinPattern{QStringLiteral("*.skn")};

} // namespace

QList<TSkinItem> ListSkinFiles(const QString& folder) {
    QList<TSkinItem> out;
    if (folder.isEmpty())
        return out;
    const QDir dir(folder);
    const QFileInfoList files =
        dir.entryInfoList(kSkinPattern, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        if (name.isEmpty())
            continue;
        // Name and Description are both set to the bare file name, and ChooseSkin matches against
        // Name.
        out.append(TSkinItem{dir.filePath(name), name, name});
    }
    return out;
}

int ChooseSkin(const QList<TSkinItem>& skins, const QString& skinName) {
    auto indexOf = [&](const QString& name) -> int {
        for (int i = 0; i < skins.size(); ++i)
            if (skins[i].Name == name)
                return i;
        return -1;
    };
    if (skins.isEmpty())
        return -1;
    if (!skinName.isEmpty()) {
        const int chosen = indexOf(skinName);
        if (chosen >= 0)
            return chosen;
    }
    // The fallback when skinName is empty or not found.
    const int vista = indexOf(QStringLiteral("VistaTM.skn"));
    return vista >= 0 ? vista : 0;
}

int SeedSkinsFolder(const QString& shippedFolder, const QString& skinsFolder) {
    // A skins folder that already lists a skin is never touched, so the shipped skins are copied
    // at most once per empty folder.
    if (shippedFolder.isEmpty() || skinsFolder.isEmpty() || !ListSkinFiles(skinsFolder).isEmpty())
        return 0;
    if (!QDir().mkpath(skinsFolder))
        return 0;
    int copied = 0;
    for (const TSkinItem& skin : ListSkinFiles(shippedFolder))
        if (QFile::copy(skin.FileName, QDir(skinsFolder).filePath(skin.Name)))
            ++copied;
    return copied;
}
