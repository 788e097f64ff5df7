#pragma once
// The request-and-answer sequence that fetches every record: "FN" for the
// count, then "FI,n" and "FD,n" for each record, each request 400 ms after
// the previous answer's "END". State lives in CommStep, FileCount, FileIndex
// and RecFileName.
#include "LineAssembler.h"
#include "TRecvLog.h"

#include <QByteArray>

#include <functional>

class ITransferHost;

class TTransfer
{
public:
    explicit TTransfer(ITransferHost &host) : m_host(host) {}

    static constexpr int kPauseAfterOpenMs = 500;
    static constexpr int kRequestGapMs = 400;

    // "Get data".
    void BitBtnUploadClick();
    // A received chunk; lines are logged, then dispatched.
    void SPComm1ReceiveData(const QByteArray &chunk);
    void TmrInfoTimer();
    void TmrDataTimer();

    void ParseRecvLine(const QByteArray &line);
    void ParseFileNum(const QByteArray &line);
    void ParseEnd(const QByteArray &line);

    // The lines received for the record being fetched.
    const TRecvLog &MemoRecv() const { return m_log; }
    const LineAssembler &Assembler() const { return m_assembler; }

    // Called with each received line right after it entered the log, before
    // it is handled; lets a checker watch every line go by.
    std::function<void(const QByteArray &line)> OnLineLogged;

private:
    ITransferHost &m_host;
    TRecvLog m_log;
    LineAssembler m_assembler;
    // The name and date-time received for the record being fetched. CdtInfo
    // holds the same unless View loaded a saved record in the meantime; the
    // file name is built from these, so viewing never redirects a save onto
    // the viewed record's file.
    QByteArray m_name;
    QByteArray m_dateTime;
};
