// The splice report as a PDF file (see SpliceReport.h for what it shows),
// A4 landscape. Drawn with QPainter, so it needs QGuiApplication (the
// offscreen platform will do).
#include "ReportExporters.h"

#include "AppError.h"
#include "SpliceReport.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

namespace {

constexpr int kDpi = 300;

class TPdfExporter : public TReportExporter
{
public:
    QString Name() const override { return QStringLiteral("pdf"); }
    QString FileFilter() const override { return QStringLiteral("PDF files (*.pdf)"); }
    QString Suffix() const override { return QStringLiteral("pdf"); }

    void Write(const TReportInput &input, QIODevice &out) const override
    {
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            throw EAppError(QStringLiteral("A PDF report needs the graphical libraries; none were started"));
        // The PDF engine writes in many small pieces; they are gathered here
        // and handed on in one.
        QBuffer pdf;
        pdf.open(QIODevice::WriteOnly);
        QPdfWriter writer(&pdf);
        writer.setResolution(kDpi);
        writer.setPageLayout(SpliceReportPageLayout());
        writer.setTitle(QStringLiteral("Splice report"));
        writer.setCreator(QStringLiteral("FusionSplicer"));
        QPainter painter;
        if (!painter.begin(&writer))
            throw EAppError(QStringLiteral("Cannot start the PDF"));
        try {
            PaintSpliceReport(painter, writer, input);
        } catch (...) {
            painter.end();
            throw;
        }
        if (!painter.end())
            throw EAppError(QStringLiteral("Cannot finish the PDF"));
        WriteAll(out, pdf.data());
    }
};

} // namespace

std::unique_ptr<TReportExporter> MakePdfExporter()
{
    return std::make_unique<TPdfExporter>();
}
