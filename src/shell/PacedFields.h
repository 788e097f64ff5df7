#pragma once
// The parameter fields as a transfer fills them: texts are taken at once and
// shown at the screen's pace, so a fast line does not repaint two dozen
// fields for every chunk that arrives. Flush() shows them at once (View, the
// end of a transfer).
#include <QObject>
#include <QString>
#include <QTimer>

#include <vector>

class QLineEdit;

class TPacedFields : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFrameMs = 40;

    explicit TPacedFields(QObject *parent = nullptr);
    void SetEdits(std::vector<QLineEdit *> edits);

    void Show(int index, const QString &text);
    void ClearAll();
    void Flush();

private:
    void schedule();

    std::vector<QLineEdit *> m_edits;
    std::vector<QString> m_texts;
    QTimer m_frame;
};
