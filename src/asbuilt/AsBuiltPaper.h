#pragma once
// The paper the as-built PDF is laid out on: A4 as the splice report, or A3
// where a closure's table wants more room (more columns, long names). The
// window's export and print read it from "Standard.ini", section "AsBuilt",
// key "Paper" ("a4" or "a3"); `job export --paper` reads the same setting
// unless told.
#include <QPageLayout>
#include <QString>

#include <optional>

enum class AsBuiltPaper { A4, A3 };

// "a4", "a3".
QString AsBuiltPaperText(AsBuiltPaper paper);
// From "a4" or "a3" (any case, spaces around); nothing for anything else.
std::optional<AsBuiltPaper> AsBuiltPaperOf(const QString &text);

// Landscape, 10 mm margins: the table is wide.
QPageLayout AsBuiltPaperLayout(AsBuiltPaper paper);

// The setting; A4 where it is missing or says neither.
AsBuiltPaper ReadAsBuiltPaper();
void WriteAsBuiltPaper(AsBuiltPaper paper);

namespace AsBuiltKeys {
inline const QString Section = QStringLiteral("AsBuilt");
inline const QString Paper = QStringLiteral("Paper");
} // namespace AsBuiltKeys
