#pragma once
// Skins are Qt style sheets kept in "*.skn" files in the program's skins folder.

#include <QList>
#include <QString>

struct TSkinItem {
    QString FileName;    // folder plus file name
    QString Name;        // the file name
    QString Description; // the file name
};

// Every "*.skn" file of the folder with a non-empty name, in name order.
QList<TSkinItem> ListSkinFiles(const QString& folder);

// The skin to show: the one named skinName (letter case counts), else
// "VistaTM.skn", else the first; -1 when there is none.
int ChooseSkin(const QList<TSkinItem>& skins, const QString& skinName);

// Seeds an empty skins folder with the shipped skins. Returns how many files
// were copied; a folder that already holds a skin is left alone.
int SeedSkinsFolder(const QString& shippedFolder, const QString& skinsFolder);
