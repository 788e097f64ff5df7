#pragma once
// The request-and-answer sequence that fetches every record: "FN" for the
// count, then "FI,n" and "FD,n" for each record, each request a gap after the
// previous answer's "END". State lives in CommStep, FileCount, FileIndex and
// RecFileName.
//
// A transfer runs from "Get data" until it completes, is stopped, or fails
// (an error while handling a line, no answer to a request sent twice, an
// answer beyond the size limits, the line lost). Only a running transfer
// takes received lines: afterwards nothing that arrives is collected, and no
// "END" saves anything, until the next "Get data". The host opens the port
// for a transfer and is told to release it when the transfer ends.
#include "LineAssembler.h"
#include "TRecvLog.h"
#include "TransferClock.h"
#include "TransferHost.h"
#include "TransferSettings.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <functional>

class TTransfer
{
public:
    // Received input is bounded: a longer line, or a longer answer to one
    // request, stops the transfer.
    static constexpr qsizetype kMaxLineBytes = 64 * 1024;
    static constexpr qsizetype kMaxAnswerBytes = 1024 * 1024;

    TTransfer(ITransferHost &host, ITransferClock &clock);

    // Taken by the next "Get data"; a transfer under way keeps its own.
    void SetSettings(const TTransferSettings &settings) { m_nextSettings = settings; }
    const TTransferSettings &Settings() const { return m_nextSettings; }

    // "Get data": opens the port and, after the pause, asks for the count.
    void BitBtnUploadClick();
    // "Stop": nothing more is sent, the record being received is not saved.
    void Stop();
    // The line is gone (the port closed under us): the transfer ends quietly;
    // whoever noticed reports it.
    void Abort();
    bool IsRunning() const { return m_phase != Phase::Idle; }
    // Of the last "Get data": the splicer's answer to "FN" was taken, and
    // every record it counted came in (saved or skipped), none when it
    // counted none.
    bool CountKnown() const { return m_countKnown; }
    bool AllRecordsIn() const { return m_allRecordsIn; }

    // A received chunk; lines are logged, then dispatched.
    void SPComm1ReceiveData(const QByteArray &chunk);
    void TmrInfoTimer();
    void TmrDataTimer();
    void TmrPauseTimer();
    void TmrAnswerTimer();

    void ParseRecvLine(const QByteArray &line);
    void ParseFileNum(const QByteArray &line);
    void ParseEnd(const QByteArray &line);

    // The lines received for the record being fetched.
    const TRecvLog &MemoRecv() const { return m_log; }
    const LineAssembler &Assembler() const { return m_assembler; }
    const TTransferProgress &Progress() const { return m_progress; }
    // Records taken as already saved in the transfer under way or last run.
    int SkippedCount() const { return m_skipped; }

    // Called with each received line right after it entered the log, before
    // it is handled; lets a checker watch every line go by.
    std::function<void(const QByteArray &line)> OnLineLogged;

private:
    enum class Phase { Idle, Pausing, Running };

    void Send(const QByteArray &request);
    void AnswerEnded();
    void RecordDone();
    void Finish();
    void StopTimers();
    void SetProgress(int position);
    void CheckAnswerSize(qsizetype more);

    ITransferHost &m_host;
    ITransferClock &m_clock;
    TTransferSettings m_nextSettings;
    TTransferSettings m_settings;
    Phase m_phase = Phase::Idle;
    TRecvLog m_log;
    LineAssembler m_assembler;
    // The name and date-time received for the record being fetched. CdtInfo
    // holds the same unless View loaded a saved record in the meantime; the
    // file name is built from these, so viewing never redirects a save onto
    // the viewed record's file.
    QByteArray m_name;
    QByteArray m_dateTime;

    // The last request sent, and what has come since.
    QByteArray m_request;
    bool m_awaiting = false;  // its answer's "END" has not come yet
    bool m_repeated = false;  // it was sent a second time after silence
    int m_logMark = 0;        // log lines before its answer
    qsizetype m_answerBytes = 0;
    bool m_skippedThis = false; // the record asked for was taken as saved

    TTransferProgress m_progress;
    int m_skipped = 0;
    bool m_countKnown = false;
    bool m_allRecordsIn = false;
    int m_doneSinceCount = 0;
    QElapsedTimer m_sinceCount;
};
