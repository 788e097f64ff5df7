/*
 * Keeps the latest text for each field and copies the texts to the edits when a single-shot timer
 * fires.
 */
#include "PacedFields.h"

#include <QLineEdit>

TPacedFields::TPacedFields(QObject *parent) : QObject(parent)
{
    m_frame.setSingleShot(true);
    m_frame.setInterval(kFrameMs);
    connect(&m_frame, &QTimer::timeout, this, &TPacedFields::Flush);
}

void TPacedFields::SetEdits(std::vector<QLineEdit *> edits)
{
    m_edits = std::move(edits);
    m_texts.assign(m_edits.size(), QString());
}

void TPacedFields::Show(int index, const QString &text)
{
    // SetEdits must come first: at() throws for an index outside the list it sized.
    m_texts.at(static_cast<size_t>(index)) = text;
    schedule();
}

void TPacedFields::ClearAll()
{
    for (QString &text : m_texts)
        text.clear();
    schedule();
}

void TPacedFields::Flush()
{
    m_frame.stop();
    for (size_t i = 0; i < m_edits.size(); ++i) {
        // Only a changed text repaints its field.
        if (m_edits[i]->text() != m_texts[i])
            m_edits[i]->setText(m_texts[i]);
    }
}

void TPacedFields::schedule()
{
    // A running timer is not restarted, so steady input cannot keep putting the repaint off.
    if (!m_frame.isActive())
        m_frame.start();
}
