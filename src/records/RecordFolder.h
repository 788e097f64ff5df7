#pragma once
// Where fetched records go: the folder "Rec" beside the program when it may
// be used there (a build folder, a portable copy), otherwise "Rec" in the
// user's data folder (an installed program, whose folder belongs to root).
#include <QString>

// The two folders the choice is made between. The program passes its own;
// tests pass temporary ones.
struct TProgramFolders
{
    QString programDir; // the executable's folder
    QString dataDir;    // the user's data folder for the program

    static TProgramFolders OfThisProgram();
};

struct TRecordFolder
{
    QString path;       // without a trailing separator
    bool besideProgram; // false: the user's data folder stands in
};

// "Rec" beside the program when it is a folder that may be written, or could
// be made there; otherwise "Rec" in the data folder, when it may be written
// or made. When neither can be used, the folder beside the program is named,
// so the error that follows names the folder the user expects. Nothing is
// made here.
TRecordFolder ChooseRecordFolder(const TProgramFolders &folders);
// Makes the chosen folder when it is missing; a failure shows when the
// folder is read.
void MakeRecordFolder(const TRecordFolder &folder);
