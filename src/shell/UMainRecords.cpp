// The "File data" fields and the "File list" group of the main window.
#include "UMain.h"

#include "ByteFiles.h"
#include "Fonts.h"
#include "RecordListModel.h"
#include "UAddrDef.h"

#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>

namespace {

// An edit is 121 pixels wide, so the left ones end at 249, clear of the right labels at 272, and
// the right ones end at 505, inside the 529 pixel group box.
constexpr int kLabelXLeft = 16, kEditXLeft = 128, kLabelXRight = 272, kEditXRight = 384;

} // namespace

// Makes one label and one edit for each entry of CdtParams. The entry's index is also the index
// into CdtLabels, CdtEdits and CdtFields, so it is the index ShowCdtValue must be given.
void TFrmMain::buildCdtFields()
{
    const QFont labelFont = PixelFont(QStringLiteral("新宋体"), 13);
    const QFont editFont = PixelFont(QStringLiteral("黑体"), 13);
    QWidget *previous = nullptr;
    for (int i = 0; i < kCdtParamCount; ++i) {
        const TCdtParam &param = CdtParams[i];
        const bool left = param.column == 'L';
        auto *label = new QLabel(QLatin1String(param.label), GrpBxInfo);
        label->setObjectName(QLatin1String("Lbl") + QLatin1String(param.field));
        label->setFont(labelFont);
        label->move(left ? kLabelXLeft : kLabelXRight, param.y);
        label->adjustSize();
        auto *edit = new QLineEdit(GrpBxInfo);
        edit->setObjectName(QLatin1String("Edt") + QLatin1String(param.field));
        edit->setFont(editFont);
        edit->setGeometry(left ? kEditXLeft : kEditXRight, param.y, 121, 21);
        edit->setReadOnly(true);
        // A hidden parameter still gets its widgets, so the indexes of those after it do not shift
        // and its value can be set like the others.
        if (param.hidden) {
            label->setVisible(false);
            edit->setVisible(false);
        }
        // Tab follows the order of the table, not the position on screen.
        if (previous)
            QWidget::setTabOrder(previous, edit);
        previous = edit;
        CdtLabels[static_cast<size_t>(i)] = label;
        CdtEdits[static_cast<size_t>(i)] = edit;
    }
    // Done once all edits exist: this call sizes the text list, and showing a value before it
    // would throw.
    CdtFields.SetEdits({CdtEdits.begin(), CdtEdits.end()});
}

void TFrmMain::buildFileList()
{
    LstVwFileModel = new RecordListModel(this);
    LstVwFile = new QTableView(GrpBxFileList);
    LstVwFile->setObjectName(QStringLiteral("LstVwFile"));
    LstVwFile->setGeometry(8, 16, 249, 225);
    LstVwFile->setModel(LstVwFileModel);
    LstVwFile->setShowGrid(true);
    LstVwFile->setSelectionBehavior(QAbstractItemView::SelectRows);
    LstVwFile->setSelectionMode(QAbstractItemView::SingleSelection);
    LstVwFile->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LstVwFile->setWordWrap(false);
    LstVwFile->verticalHeader()->setVisible(false);
    LstVwFile->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    LstVwFile->verticalHeader()->setDefaultSectionSize(17);
    LstVwFile->horizontalHeader()->setHighlightSections(false);
    // Widths are set after setModel, because the header has no columns to resize before that.
    LstVwFile->setColumnWidth(0, 100);
    LstVwFile->setColumnWidth(1, 140);

    const auto button = [this](const char *name, const char *caption, int y) {
        auto *b = new QPushButton(QLatin1String(caption), GrpBxFileList);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(270, y, 75, 25);
        b->setAutoDefault(false); // Enter never deletes records
        return b;
    };
    BitBtnView = button("BitBtnView", "View", 30);
    BitBtnDel = button("BitBtnDel", "Del", 70);
    BitBtnClear = button("BitBtnClear", "Clear", 110);
    BitBtnOpenDir = button("BitBtnOpenDir", "OpenDir", 150);
}

// Empties the stored texts only; the widgets follow with the next frame. Callers that need blank
// fields at once call Flush as well.
void TFrmMain::ClearCdtEdits()
{
    CdtFields.ClearAll();
}

// The row is also the index PathOf takes, because the model is rebuilt from the file list's items.
int TFrmMain::SelectedRow() const
{
    const QModelIndexList rows = LstVwFile->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TFrmMain::InitRecDir()
{
    RecDir = m_downloadDir;
    // The folder is made before PointAt is told to list it.
    MakeRecordFolder({m_downloadDir, m_downloadBesideProgram});
    if (!m_downloadBesideProgram)
        StatusAppend(QStringLiteral("Records are saved in ") + QDir::toNativeSeparators(m_downloadDir));
    FLstBxRec->PointAt(RecDir);
}

// Keeps the table in step with the file list. SelectedRow and PathOf rely on both having the same
// order.
void TFrmMain::FLstBxRecChange()
{
    LstVwFileModel->Rebuild(FLstBxRec->Items());
}

void TFrmMain::BitBtnViewClick()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    // The path is fetched before anything is cleared; with no row selected, the fields and the
    // memo stay as they were.
    const QByteArray path = FLstBxRec->PathOf(row);
    ClearCdtEdits();
    CdtFields.Flush(); // empty even when the file cannot be read
    StatusClear();
    ViewLog.Clear();
    ViewLog.LoadFromFile(path);
    const auto show = [this](int index, const QByteArray &value) { ShowCdtValue(index, value); };
    for (const QByteArray &line : ViewLog.Lines())
        ParseFileLine(line, show);
    // The parsed values were only stored, so they are shown now instead of one frame later.
    CdtFields.Flush();
    LstVwFile->setFocus();
}

// Follows the same steps as "View" but takes the bytes from memory, so the list's selection plays
// no part.
void TFrmMain::ViewRecordBytes(const QByteArray &bytes)
{
    ClearCdtEdits();
    CdtFields.Flush();
    StatusClear();
    ViewLog.Clear();
    ViewLog.SetText(bytes);
    const auto show = [this](int index, const QByteArray &value) { ShowCdtValue(index, value); };
    for (const QByteArray &line : ViewLog.Lines())
        ParseFileLine(line, show);
    CdtFields.Flush();
    // The request comes from another window, so this one is brought to the front for the user to
    // see the fields.
    raise();
    activateWindow();
}

// Clicking the button in code keeps one guarded path for both gestures, and does nothing while the
// button is disabled.
void TFrmMain::LstVwFileDblClick()
{
    BitBtnView->click();
}

void TFrmMain::BitBtnDelClick()
{
    const int row = SelectedRow();
    if (row >= 0)
        RemoveFile(FLstBxRec->PathOf(row)); // a failure shows as the file still listed
    // The list is read again even with no row selected, which also picks up changes made outside
    // the program.
    FLstBxRec->Update();
}

void TFrmMain::BitBtnClearClick()
{
    const int count = FLstBxRec->Count();
    if (count > 0) {
        // Exactly the files the question counts, even if a transfer re-reads
        // the list while it is shown.
        QList<QByteArray> paths;
        for (int i = 0; i < count; ++i)
            paths.append(FLstBxRec->PathOf(i));
        // The listed folder may be any folder the user chose: ask first, with
        // No as the answer Enter gives.
        QMessageBox box(QMessageBox::Question, QStringLiteral("Clear"),
                        QStringLiteral("Delete all %1 record files (*.txt) in the folder \"%2\"?")
                            .arg(count)
                            .arg(QDir::toNativeSeparators(FLstBxRec->Directory())),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("ClearQuestion"));
        box.setDefaultButton(QMessageBox::No);
        // Escape and closing the box count as No, so only an explicit Yes deletes.
        box.setEscapeButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes)
            return;
        for (const QByteArray &path : paths)
            RemoveFile(path);
    }
    FLstBxRec->Update();
}

void TFrmMain::BitBtnOpenDirClick()
{
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Select dirctory"), QString(),
                                                          QFileDialog::ShowDirsOnly);
    // An empty string means the dialog was cancelled; the list stays where it was.
    if (dir.isEmpty())
        return;
    // Only the listed folder changes. Fetched records still go to m_downloadDir, while View, Del
    // and Clear now work on the chosen folder.
    RecDir = dir;
    FLstBxRec->PointAt(dir);
}
