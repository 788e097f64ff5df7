// Photos of closures in a job, through the command line as a real process,
// on SQLite and on a PostgreSQL server the test starts: JPEGs made here
// with QImage, one with the time and GPS position written by libexif, a
// PNG, a text file named .jpg; the same photo twice kept once; a closure or
// tray the job lacks refused; the package holding them byte for byte and in
// its manifest, and the closure's PDF captioning them (through pdftotext).
#include "ArchiveSupport.h"
#include "CommandLineSupport.h"
#include "TestSupport.h"

#include "Archive.h"
#include "AsBuiltWindows.h"
#include "JobStore.h"
#include "PhotoFile.h"
#include "PhotoStrip.h"
#include "SpliceMatrixModel.h"
#include "TFrmSpliceMatrix.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

#include <libexif/exif-data.h>

namespace {

// Everything a command gave back, as one text for the message of a failed check.
QByteArray Said(const CliResult &r)
{
    return "status " + QByteArray::number(r.status) + "\nout: " + r.out + "\nerr: " + r.err;
}

// An image of noise (it does not compress: `side` 1000 makes a JPEG of
// more than a chunk of 1 MiB), saved as `format`.
QByteArray ImageBytes(int width, int height, const char *format, quint32 seed)
{
    // The seed fixes the pixels, so a run can be repeated, and the different seeds used below keep
    // the photos apart: equal bytes would be taken for one photo held twice. The OR with
    // 0xFF000000 sets the top byte to 0xFF, as Format_RGB32 expects.
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = random.generate() | 0xFF000000u;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 100);
    return bytes;
}

// Adds a zeroed entry to one directory of the EXIF data and returns it for the caller to fill. The
// directory takes its own reference, so the one from exif_entry_new() is dropped here; the pointer
// returned is borrowed and good only while `data` lives. Three rationals of 8 bytes make a size of
// 24.
ExifEntry *NewEntry(ExifData *data, ExifIfd ifd, ExifTag tag, ExifFormat format, unsigned components)
{
    ExifEntry *entry = exif_entry_new();
    entry->tag = tag;
    entry->format = format;
    entry->components = components;
    entry->size = exif_format_get_size(format) * components;
    // The entry owns this block and libexif releases it with free(), so it has to come from the C
    // allocator, not from new.
    entry->data = static_cast<unsigned char *>(calloc(1, entry->size));
    exif_content_add_entry(data->ifd[ifd], entry);
    exif_entry_unref(entry);
    return entry;
}

// EXIF text counts its closing zero: "N" has 2 components. Only the characters are copied, as
// calloc() already left the zero behind them.
void SetText(ExifData *data, ExifIfd ifd, ExifTag tag, const QByteArray &text)
{
    ExifEntry *entry = NewEntry(data, ifd, tag, EXIF_FORMAT_ASCII, static_cast<unsigned>(text.size() + 1));
    memcpy(entry->data, text.constData(), static_cast<size_t>(text.size()));
}

void SetDegrees(ExifData *data, ExifTag tag, double degrees)
{
    ExifEntry *entry = NewEntry(data, EXIF_IFD_GPS, tag, EXIF_FORMAT_RATIONAL, 3);
    const int whole = static_cast<int>(degrees);
    const double minutes = (degrees - whole) * 60;
    const ExifRational parts[3] = {{static_cast<ExifLong>(whole), 1},
                                   {static_cast<ExifLong>(minutes), 1},
                                   {static_cast<ExifLong>((minutes - static_cast<int>(minutes)) * 60 * 1000), 1000}};
    // A rational is two 4-byte numbers, hence the step of 8. They are written in the byte order
    // the data has at this moment, which is why WithExif() sets it first.
    for (int i = 0; i < 3; ++i)
        exif_set_rational(entry->data + i * 8, exif_data_get_byte_order(data), parts[i]);
}

// The JPEG with an APP1 segment of EXIF written by libexif: taken at
// 2024:05:01 10:00:00, at 52.52 N 13.405 W.
QByteArray WithExif(const QByteArray &jpeg)
{
    ExifData *data = exif_data_new();
    exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
    SetText(data, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, "2024:05:01 10:00:00");
    // The GPS tags are plain macros in libexif, not members of the ExifTag enum, so they need the
    // cast.
    SetText(data, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF), "N");
    SetDegrees(data, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE), 52.52);
    // The longitude is written without a sign, and "W" is what makes it negative when read back.
    SetText(data, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE_REF), "W");
    SetDegrees(data, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE), 13.405);
    unsigned char *saved = nullptr;
    unsigned int size = 0;
    // libexif allocates the block and the caller has to free it; it is copied into a QByteArray
    // first.
    exif_data_save_data(data, &saved, &size);
    exif_data_unref(data);
    const QByteArray exif(reinterpret_cast<const char *>(saved), static_cast<qsizetype>(size));
    free(saved);
    // After the marker FF E1 comes a length of two bytes, high byte first, that counts itself and
    // the EXIF data but not the marker. 300 bytes of EXIF give 302, written 01 2E.
    QByteArray segment("\xFF\xE1", 2);
    segment.append(static_cast<char>(((size + 2) >> 8) & 0xFF));
    segment.append(static_cast<char>((size + 2) & 0xFF));
    segment.append(exif);
    // The first two bytes are the JPEG's start marker; the segment goes right behind them, ahead
    // of all the image had there.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QString PdfText(const QString &path)
{
    // The "-" sends the text to standard output. On a timeout the text returned holds none of the
    // captions looked for, so the caller's check fails and prints the reason.
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!pdftotext.waitForFinished(30000))
        return QStringLiteral("pdftotext did not finish");
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

QByteArray Sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

class TstPhotos : public QObject
{
    Q_OBJECT

private slots:
    // The EXIF written here is read back as the camera meant it; a photo
    // without EXIF has none.
    void exifRead()
    {
        QTemporaryDir dir;
        const QString with = dir.filePath(QStringLiteral("with.jpg"));
        const QString without = dir.filePath(QStringLiteral("without.jpg"));
        // Both files hold the same image and differ only in the EXIF segment, so any difference in
        // the facts comes from it.
        const QByteArray jpeg = ImageBytes(40, 30, "JPEG", 1);
        WriteBytes(with, WithExif(jpeg));
        WriteBytes(without, jpeg);
        const TPhotoFileFacts facts = ReadPhotoFile(with);
        QCOMPARE(facts.exif.takenAt, QStringLiteral("2024-05-01 10:00:00"));
        // Both values must be there before they are dereferenced below.
        QVERIFY(facts.exif.latitude && facts.exif.longitude);
        QVERIFY2(qAbs(*facts.exif.latitude - 52.52) < 1e-6, qPrintable(QString::number(*facts.exif.latitude, 'f', 8)));
        // West is negative, so adding 13.405 must give nearly zero.
        QVERIFY2(qAbs(*facts.exif.longitude + 13.405) < 1e-6, qPrintable(QString::number(*facts.exif.longitude, 'f', 8)));
        // The image is already small, and the thumbnail keeps its size.
        QCOMPARE(QImage::fromData(facts.thumbnail).size(), QSize(40, 30));
        const TPhotoFileFacts plain = ReadPhotoFile(without);
        QVERIFY(plain.exif.takenAt.isEmpty() && !plain.exif.latitude && !plain.exif.longitude);
        // The hash is that of the file's bytes as they are, not of the decoded image.
        QCOMPARE(plain.sha256, QCryptographicHash::hash(jpeg, QCryptographicHash::Sha256));
    }

    // Gives one row for each archive backend, and the whole test runs again for it.
    void photosInAJob_data() { ArchiveBackends::AddRows(); }
    void photosInAJob()
    {
        QFETCH(QString, backend);
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(m_backends.FreshSaved(home, backend, settings));
        QTemporaryDir dir;
        QCOMPARE(RunCli({"job", "new", "J"}).status, 0);
        const QString plan = dir.filePath(QStringLiteral("plan.csv"));
        // C1 has trays 1 and 2 but C2 only tray 1; the refusal of tray 2 in C2 further down
        // depends on this.
        WriteBytes(plan, "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b\r\n"
                         "C1,1,1,K1,1,K2,1\r\n"
                         "C1,2,1,K1,2,K2,2\r\n"
                         "C2,1,1,K1,3,K3,1\r\n");
        const CliResult planned = RunCli({"job", "plan", "J", plan});
        QVERIFY2(planned.status == 0, Said(planned));

        // Named for what they are not: the content decides.
        const QString exif = dir.filePath(QStringLiteral("splice tray.jpeg"));
        const QString big = dir.filePath(QStringLiteral("big.dat"));
        const QString png = dir.filePath(QStringLiteral("closure.jpg"));
        const QString text = dir.filePath(QStringLiteral("notes.jpg"));
        WriteBytes(exif, WithExif(ImageBytes(64, 48, "JPEG", 2)));
        WriteBytes(big, ImageBytes(1000, 800, "JPEG", 3));
        QVERIFY2(QFileInfo(big).size() > kPhotoChunkBytes, "the photo fits one chunk: its chunks are not tried");
        WriteBytes(png, ImageBytes(50, 50, "PNG", 4));
        WriteBytes(text, "not a photo\n");

        // The closure is given as "c1" and reported as "C1": the case does not matter, and the
        // job's own spelling is used. The text file makes the status 1, yet the two photos beside
        // it are stored.
        const CliResult added = RunCli({"job", "photo", "J", "--closure", "c1", "--tray", "2", exif, big, text});
        QVERIFY2(added.status == 1, Said(added));
        QVERIFY2(added.err.contains(QDir::toNativeSeparators(text).toUtf8() + " is neither a JPEG nor a PNG image")
                     && added.err.contains("3 photos: 2 stored, 0 held already, 1 refused"),
                 Said(added));
        // A photo without a time or position shows "-" in each of those columns.
        QVERIFY2(added.out.contains("stored\t" + exif.toUtf8() + "\tC1 T2\t2024-05-01 10:00:00\t52.520000, -13.405000\n")
                     && added.out.contains("stored\t" + big.toUtf8() + "\tC1 T2\t-\t-\n"),
                 Said(added));
        // The same bytes again, under another name and closure: kept once.
        const QString copy = dir.filePath(QStringLiteral("copy.jpg"));
        QVERIFY(QFile::copy(exif, copy));
        // The copy is asked for in C2, but the answer names C1 T2, where the photo is already
        // held; it does not move. Being held already is no failure, so the status is 0. The PNG is
        // given no tray, and its place is just "C2".
        const CliResult again = RunCli({"job", "photo", "J", "--closure", "C2", copy, png});
        QVERIFY2(again.status == 0 && again.out.contains("held already\t" + copy.toUtf8() + "\tC1 T2\t")
                     && again.out.contains("stored\t" + png.toUtf8() + "\tC2\t-\t-"),
                 Said(again));

        // What the job lacks ends with status 1, a missing --closure option with status 2.
        const struct
        {
            QStringList arguments;
            int status;
            QByteArray said;
        } refused[] = {
            {{"--closure", "C9"}, 1, "The job J has no closure \"C9\"; no photo was stored."},
            {{"--closure", "C2", "--tray", "2"}, 1, "The closure C2 of job J has no tray 2; no photo was stored."},
            {{}, 2, "--closure"},
        };
        for (const auto &r : refused) {
            const CliResult result = RunCli(QStringList{"job", "photo", "J"} + r.arguments + QStringList{png});
            QVERIFY2(result.status == r.status && result.err.contains(r.said), Said(result));
        }

        const CliResult listed = RunCli({"job", "photos", "J"});
        // Three lines for three photos: the copy, the text file and the refused calls added none.
        QVERIFY2(listed.status == 0 && listed.out.count('\n') == 3, Said(listed));
        QVERIFY2(listed.out.contains("\tC1 T2\tsplice tray.jpeg\tJPEG\t")
                     && listed.out.contains("\t2024-05-01 10:00:00\t52.520000, -13.405000\t")
                     && listed.out.contains("\tC2\tclosure.jpg\tPNG\t"),
                 Said(listed));
        // One line only, the PNG: the copy sent to C2 stayed with C1.
        QVERIFY2(RunCli({"job", "photos", "J", "--closure", "C2"}).out.count('\n') == 1, Said(listed));

        const QString folder = dir.filePath(QStringLiteral("pkg"));
        const CliResult exported = RunCli({"job", "export", "J", "--out", folder});
        QVERIFY2(exported.status == 0, Said(exported));
        const QByteArray manifest = ReadFile(folder + "/MANIFEST.sha256");
        // std::pair turns the literals into const char *, so the three pairs have one type
        // although the names differ in length. Paths in the package use the closure and the
        // photo's own file name, without the tray.
        for (const auto &[inPackage, original] : {std::pair{"photos/C1/splice tray.jpeg", exif},
                                                  std::pair{"photos/C1/big.dat", big},
                                                  std::pair{"photos/C2/closure.jpg", png}}) {
            const QByteArray bytes = ReadFile(folder + QLatin1Char('/') + QLatin1String(inPackage));
            QVERIFY2(bytes == ReadFile(original), inPackage);
            // A manifest line is the hash in lower-case hex, two blanks, the path and a line end.
            QVERIFY2(manifest.contains(Sha256Hex(bytes) + "  " + inPackage + "\n"), manifest.constData());
        }
        const QString c1 = PdfText(folder + "/C1.pdf");
        for (const char *caption : {"Photos - closure C1", "splice tray.jpeg", "Tray 2", "Taken: 2024-05-01 10:00:00",
                                    "Position: 52.520000, -13.405000", "big.dat", "Taken: not recorded by the camera"})
            QVERIFY2(c1.contains(QLatin1String(caption)), qPrintable(caption + QStringLiteral("\n") + c1));
        // Each PDF shows its own closure's photos only, so this is checked from both sides.
        QVERIFY2(!c1.contains(QLatin1String("closure.jpg")), qPrintable(c1));
        QVERIFY2(PdfText(folder + "/C2.pdf").contains(QLatin1String("closure.jpg")), "C2's photo not in its PDF");
    }

    // The matrix window: "Add photos..." of the closure shown (a file that
    // is no photo refused, named), then its strip of thumbnails with the
    // tooltips that say what each is.
    void matrixWindow()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        // Nothing is saved to the home here: the window is handed the settings directly, with no
        // command line in between.
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        {
            // The block closes this archive before the windows open theirs on the same settings.
            TArchive archive(settings);
            TJobStore store(archive.Connection());
            store.CreateJob(QStringLiteral("J"), {});
            store.ImportPlan(QStringLiteral("J"), {{{"C1", 1, 1}, {"K1", 1, "K2", 1}, PlanType::Splice},
                                                   {{"C2", 1, 1}, {"K1", 2, "K2", 2}, PlanType::Splice}});
        }
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("C1 open.jpg"));
        const QString text = dir.filePath(QStringLiteral("notes.png"));
        WriteBytes(photo, WithExif(ImageBytes(64, 48, "JPEG", 5)));
        WriteBytes(text, "notes\n");
        // Declared before the windows object that is given its address, so it is destroyed after
        // it.
        QWidget parent;
        TAsBuiltWindows windows(&parent);
        windows.SetArchive(settings, nullptr);
        windows.ShowMatrix(QStringLiteral("J"));
        TFrmSpliceMatrix *matrix = windows.MatrixWindow();
        QVERIFY(matrix && matrix->Closure() == QLatin1String("C1"));
        QVERIFY(matrix->BtnAddPhotos->isEnabled());
        QCOMPARE(matrix->StripPhotos->count(), 0);

        // 0 stands for no tray chosen.
        QCOMPARE(matrix->ChosenTray(), 0);
        // The inner index is the first top-level row, a tray, and the outer one the first row
        // beneath it, a slot. Choosing a slot counts as choosing its tray.
        matrix->TreeMatrix->setCurrentIndex(matrix->Model()->index(0, 0, matrix->Model()->index(0, 0)));
        QCOMPARE(matrix->ChosenTray(), 1); // a slot of tray 1
        // Results come back in the order of the paths given, one for each, and a refused file does
        // not stop the photo beside it from being stored.
        const QList<TPhotoAdded> added = windows.AddPhotosOf(QStringLiteral("C1"), 1, {photo, text});
        QCOMPARE(added.size(), 2);
        QCOMPARE(added.at(0).outcome, PhotoAddOutcome::Stored);
        QCOMPARE(added.at(1).outcome, PhotoAddOutcome::Failed);
        QVERIFY2(added.at(1).error.contains(text), qPrintable(added.at(1).error));
        QCOMPARE(matrix->StripPhotos->count(), 1);
        // isHidden() asks about the strip itself, whether or not the windows around it are on
        // screen.
        QVERIFY(!matrix->StripPhotos->isHidden());
        QCOMPARE(matrix->StripPhotos->item(0)->toolTip(),
                 QStringLiteral("C1 open.jpg\nTaken: 2024-05-01 10:00:00\nPosition: 52.520000, -13.405000\n"
                                "Tray 1"));
        QVERIFY(!matrix->StripPhotos->item(0)->icon().isNull());
        // Changing the closure must also empty the strip; C1's thumbnail may not stay behind.
        windows.ChooseClosure(QStringLiteral("C2")); // none of its own
        QCOMPARE(matrix->StripPhotos->count(), 0);
    }

private:
    // One object serves all the tests and rows, and lives as long as the test class.
    ArchiveBackends m_backends;
};

// The window test and its icons need the QApplication that QTEST_MAIN sets up.
QTEST_MAIN(TstPhotos)
#include "tst_photos.moc"
