#pragma once
// The folder a command works on when none is given: where the window saves
// fetched records ("Rec" beside the program, or in the user's data folder
// when that cannot be used), made when it is missing, as the window does.
#include <QString>

QString DefaultRecordFolder();
// The folder given, made when missing (with its parents); throws naming it
// when it is not a folder afterwards.
QString MadeFolder(const QString &path);
