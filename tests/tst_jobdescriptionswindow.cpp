// "Job(&J) > Cables and closures(&C)..." from the real window on SQLite: a
// cable's fibres a tube typed in its cell, a closure's location set through
// the form and a maker's colour table chosen by file are saved and read back
// from the archive; a bad cell and a fibre count the plan contradicts are
// named; deleting a closure or a tray where a record is placed is refused
// naming it, and an empty one goes; closing asks to save what is not.
#include "Archive.h"
#include "ArchiveJobSource.h"
#include "ArchiveSupport.h"
#include "JobDescriptionsModel.h"
#include "JobEvent.h"
#include "JobMenu.h"
#include "JobStore.h"
#include "TFrmJobDescriptions.h"
#include "TestSupport.h"
#include "UMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

namespace {

// Runs `answer` on the next modal window of type T once it shows; a note
// that the archive is being read, shown meanwhile, is passed over.
template <typename T>
class OnModal
{
public:
    explicit OnModal(std::function<void(T *)> answer) : m_answer(std::move(answer))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *modal = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!modal || !modal->isVisible())
                return;
            m_timer.stop();
            seen = true;
            m_answer(modal);
        });
        m_timer.start(5);
    }
    bool seen = false;

private:
    std::function<void(T *)> m_answer;
    QTimer m_timer;
};

void PressYes(QMessageBox *box)
{
    box->button(QMessageBox::Yes)->click();
}

// Types `text` into the cell's editor, as a user does, and presses Enter.
void TypeInCell(QTableView *table, const QModelIndex &cell, const QString &text)
{
    table->setCurrentIndex(cell);
    table->edit(cell);
    auto *editor = qobject_cast<QLineEdit *>(table->indexWidget(cell));
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits the cell a moment later.
    QTRY_VERIFY(!table->indexWidget(cell));
}

} // namespace

class TstJobDescriptionsWindow : public QObject
{
    Q_OBJECT

    ArchiveBackends m_backends;

private slots:
    void cablesAndClosures()
    {
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        WindowFixture f;
        settings.Save();
        TFrmMain window(f.folders());
        TJobMenu &jobs = *window.JobMenu;
        QVERIFY(!jobs.MIDescriptions->isEnabled()); // no job open
        jobs.CreateJob(QStringLiteral("J"), {});
        QVERIFY(jobs.MIDescriptions->isEnabled());
        QTemporaryDir dir;
        const QString plan = dir.filePath(QStringLiteral("plan.csv"));
        WriteBytes(plan, "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b\n"
                         "C1,1,1,K1,1,K2,1\nC1,1,2,K1,2,K2,2\nC2,2,1,K1,3,K2,3\n");
        jobs.ImportPlanFile(plan);
        const QString colourTable = dir.filePath(QStringLiteral("maker colours.csv"));
        QByteArray colours = "name,rgb\n";
        for (const char *name : {"sky", "sea", "sand", "soil", "snow", "slate", "rose", "rust", "lime", "teal", "gold", "grey"})
            colours += QByteArray(name) + (colours.size() == 9 ? ",#1F5FD0\n" : ",#808080\n");
        WriteBytes(colourTable, colours);
        {
            TArchive archive(settings);
            TJobEvent placed = NewJobEvent(JobEventKind::Place, QStringLiteral("J"), NewJobKey());
            placed.record = TJobRecordRef::FromFile(RecordBytes("R1", "2024/05/01 10:00:00"), "R1.txt");
            placed.point.position = {QStringLiteral("C1"), 1, 1};
            QCOMPARE(StoreJobEvents(archive.Connection(), {placed.ToBytes()}).first().outcome, StoreOutcome::Stored);
        }

        OnModal<TFrmJobDescriptions> edit([&](TFrmJobDescriptions *dialog) {
            const auto close = qScopeGuard([dialog] { dialog->done(QDialog::Rejected); });
            TCablesModel &cables = *dialog->Cables();
            TClosuresModel &closures = *dialog->Closures();
            QCOMPARE(cables.rowCount(), 2);
            QCOMPARE(closures.rowCount(), 2);
            QVERIFY(!dialog->BtnSave->isEnabled());

            // A bad cell is named and holds the save back.
            const QModelIndex perTube = cables.index(cables.RowOf(QStringLiteral("K1")), TCablesModel::PerTube);
            TypeInCell(dialog->TblCables, perTube, QStringLiteral("10"));
            QVERIFY2(dialog->LblProblems->text().contains(QLatin1String("cable K1: the fibres a tube \"10\" are none of 6, "
                                                                        "8, 12, 24")),
                     qPrintable(dialog->LblProblems->text()));
            QVERIFY(!dialog->BtnSave->isEnabled());
            TypeInCell(dialog->TblCables, perTube, QStringLiteral("8"));
            QVERIFY(dialog->LblProblems->text().isEmpty());
            QVERIFY(dialog->BtnSave->isEnabled());

            dialog->TblClosures->setCurrentIndex(closures.index(closures.RowOf(QStringLiteral("C1")), 0));
            OnModal<TFrmClosureForm> form([](TFrmClosureForm *form) {
                form->EdtLocation->setText(QStringLiteral("Main St 4, manhole 7"));
                form->accept();
            });
            dialog->BtnEditClosure->click();
            QVERIFY(form.seen);
            // K2's colours: a maker's table chosen through the form.
            dialog->TblCables->setCurrentIndex(cables.index(cables.RowOf(QStringLiteral("K2")), 0));
            OnModal<TFrmCableForm> cableForm([&](TFrmCableForm *form) {
                OnModal<QFileDialog> choose([&](QFileDialog *files) {
                    files->selectFile(colourTable);
                    static_cast<QDialog *>(files)->accept();
                });
                form->BtnColourFile->click();
                QVERIFY(choose.seen);
                QVERIFY2(form->LblColours->text().contains(QLatin1String("sky, sea, sand, soil, snow, slate")),
                         qPrintable(form->LblColours->text()));
                form->accept();
            });
            dialog->BtnEditCable->click();
            QVERIFY(cableForm.seen);
            dialog->BtnSave->click();
            QVERIFY2(f.errors.messages.isEmpty(), qPrintable(f.errors.messages.join('\n')));
            QVERIFY(!cables.HasChanges() && !closures.HasChanges());
            {
                TArchive archive(settings);
                const TJobDefinition job = TArchiveJobSource(archive.Connection()).Definition(QStringLiteral("J"));
                QCOMPARE(job.cables.first().name, QStringLiteral("K1"));
                QCOMPARE(job.cables.first().fibresPerTube, 8);
                QCOMPARE(job.cables.last().fibresPerTube, 12); // left alone
                QCOMPARE(job.cables.last().scheme, ColourScheme::Custom);
                QCOMPARE(job.cables.last().colours.size(), 12);
                QCOMPARE(job.cables.last().colours.first(), (TNamedColour{QStringLiteral("sky"), 0x1F5FD0}));
                QCOMPARE(job.Closure(QStringLiteral("C1"))->location, QStringLiteral("Main St 4, manhole 7"));
                QVERIFY(job.Closure(QStringLiteral("C2"))->location.isEmpty());
            }

            // The store's refusal is shown, naming the plan's fibre; the
            // edit stays to be mended.
            TypeInCell(dialog->TblCables, cables.index(cables.RowOf(QStringLiteral("K1")), TCablesModel::Fibres),
                       QStringLiteral("2"));
            dialog->BtnSave->click();
            QCOMPARE(f.errors.messages.size(), 1);
            QVERIFY2(f.errors.messages.first().contains(QLatin1String("The cable K1 cannot have 2 fibres: the plan of the "
                                                                      "job J names its fibre 3 at C2 T2 S1")),
                     qPrintable(f.errors.messages.first()));
            QVERIFY(cables.HasChanges());
            dialog->BtnRevert->click();
            QVERIFY(!cables.HasChanges());

            // Deletes where a record is placed: refused, naming it.
            dialog->TblClosures->setCurrentIndex(closures.index(closures.RowOf(QStringLiteral("C1")), 0));
            {
                OnModal<QMessageBox> yes(PressYes);
                dialog->BtnDeleteClosure->click();
                QVERIFY(yes.seen);
            }
            {
                OnModal<QInputDialog> tray([](QInputDialog *ask) {
                    ask->setTextValue(QStringLiteral("Tray 1"));
                    ask->accept();
                });
                dialog->BtnDeleteTray->click();
                QVERIFY(tray.seen);
            }
            QCOMPARE(f.errors.messages.size(), 3);
            for (const QString &refusal : f.errors.messages.mid(1))
                QVERIFY2(refusal.contains(QLatin1String("holds 1 placed record: C1 T1 S1 R1.txt")), qPrintable(refusal));
            QCOMPARE(closures.rowCount(), 2);
        });
        jobs.MIDescriptions->trigger();
        QVERIFY(edit.seen);
        QCOMPARE(jobs.Job()->Closure(QStringLiteral("C1"))->location, QStringLiteral("Main St 4, manhole 7"));
        f.errors.messages.clear();

        // Without C2's plan rows its tray, then the closure, may go; the
        // open job no longer has it.
        WriteBytes(plan, "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b\nC1,1,1,K1,1,K2,1\nC1,1,2,K1,2,K2,2\n");
        jobs.ImportPlanFile(plan);
        QVERIFY(jobs.Job()->Closure(QStringLiteral("C2")));
        OnModal<TFrmJobDescriptions> remove([&](TFrmJobDescriptions *dialog) {
            const auto close = qScopeGuard([dialog] { dialog->done(QDialog::Rejected); });
            TClosuresModel &closures = *dialog->Closures();
            dialog->TblClosures->setCurrentIndex(closures.index(closures.RowOf(QStringLiteral("C2")), 0));
            {
                OnModal<QInputDialog> tray([](QInputDialog *ask) {
                    QCOMPARE(ask->comboBoxItems(), QStringList{"Tray 2"});
                    ask->accept();
                });
                dialog->BtnDeleteTray->click();
                QVERIFY(tray.seen);
            }
            QVERIFY(closures.Closures().at(closures.RowOf(QStringLiteral("C2"))).trays.isEmpty());
            OnModal<QMessageBox> yes(PressYes);
            dialog->BtnDeleteClosure->click();
            QVERIFY(yes.seen);
            QCOMPARE(closures.rowCount(), 1);

            // Closed with a change not saved: asked, and saved.
            TypeInCell(dialog->TblClosures, closures.index(0, TClosuresModel::Make), QStringLiteral("Acme"));
            OnModal<QMessageBox> save([](QMessageBox *box) { box->button(QMessageBox::Save)->click(); });
            dialog->BtnClose->click();
            QVERIFY(save.seen);
            QVERIFY(!dialog->isVisible());
        });
        jobs.MIDescriptions->trigger();
        QVERIFY(remove.seen);
        QVERIFY2(f.errors.messages.isEmpty(), qPrintable(f.errors.messages.join('\n')));
        QVERIFY(!jobs.Job()->Closure(QStringLiteral("C2")));
        QCOMPARE(jobs.Job()->Closure(QStringLiteral("C1"))->make, QStringLiteral("Acme"));
    }
};

QTEST_MAIN(TstJobDescriptionsWindow)
#include "tst_jobdescriptionswindow.moc"
