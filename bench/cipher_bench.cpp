// Cipher throughput against openssl enc (Blowfish-CBC), in pairs of runs.
//
//   cipher_bench [FOLDER] [MB] [ROUNDS]
//
// Writes a test file of MB (default 1000 MB = 1 GB) of pseudo-random bytes
// into a work folder below FOLDER (default: the system's temporary folder).
// Each round (default 4) runs, ours and the peer taking turns to go first:
//   encipher  encypher::EncryptFile of the file into a new file (streamed,
//             written under a temporary name, flushed with fdatasync and
//             renamed); peer:
//               openssl enc -e -bf-cbc -bufsize 1M -K KEY -iv IV -in FILE -out OUT && sync -d OUT
//   decipher  encypher::DecryptFile of our cipher file back into a new
//             file; peer the same openssl enc -d of its own cipher file
// Both sides read the same bytes from a file and write their output to a
// file of the same folder, flushed the same way (so the figures include
// writing them; give a tmpfs folder such as /dev/shm to leave the disc
// out). Each side's deciphered file is compared byte for byte with the
// test file (exit status 1 when one differs). Prints every pair, the
// min / median / max of the pairs' speed ratios and the peak resident
// memory.

#include "BenchCommon.h"
#include "base/encypher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QVector>

#include <algorithm>
#include <cstdio>

namespace {

// The peer, its output flushed as ours is.
QString opensslEnc(bool decipher, const QString& in, const QString& out)
{
    return bench::opensslBlowfish(decipher)
        + QStringLiteral(" -in %1 -out %2 && sync -d %2").arg(bench::quoted(in), bench::quoted(out));
}

} // namespace

int main(int argc, char** argv)
{
    const bench::CommandLine line(
        argc, argv,
        "Enciphers a test file of pseudo-random bytes with the cipher's EncryptFile and\n"
        "deciphers it again with DecryptFile, each against its peer on the same bytes,\n"
        "taking turns to go first:\n"
        "  openssl enc -e -bf-cbc -bufsize 1M -K KEY -iv IV -in FILE -out OUT\n"
        "    && sync -d OUT\n"
        "  openssl enc -d -bf-cbc ... of openssl's own cipher file\n"
        "Both sides read a file and write a file in the same folder, flushed the same\n"
        "way (give a tmpfs folder such as /dev/shm to leave the disc out). Each side's\n"
        "deciphered file must be the test file; exit status 1 otherwise.\n"
        "\n"
        "Prints each pair's seconds and MB/s, then the min / median / max of the pairs'\n"
        "speed ratios (openssl's seconds over ours) and the peak resident memory.\n",
        {{"FOLDER", bench::Value::Text, "where the work folder goes (default the temporary folder)"},
         {"MB", bench::Value::Count, "size of the test file in MB of 10^6 bytes (default 1000)"},
         {"ROUNDS", bench::Value::Count, "pairs of runs (default 4)"}});
    QCoreApplication app(argc, argv);
    const QString folder = line.text("FOLDER", QDir::tempPath());
    const qint64 megabytes = qMax<qint64>(1, line.count("MB", 1000));
    const qint64 bytes = megabytes * 1000 * 1000;
    const int rounds = int(qMax<qint64>(1, line.count("ROUNDS", 4)));

    // The test file, both cipher files and both deciphered files.
    bench::needRoom(folder, 5 * bytes, QStringLiteral("the test file and both sides' outputs"));
    const bench::TempFolder dir(folder, QStringLiteral("cipher_bench"));
    const QString plain = dir.filePath(QStringLiteral("plain.bin"));
    const QString enc = dir.filePath(QStringLiteral("plain.bin.dec"));
    const QString back = dir.filePath(QStringLiteral("back.bin"));
    const QString peerEnc = dir.filePath(QStringLiteral("plain.bin.openssl"));
    const QString peerBack = dir.filePath(QStringLiteral("back.openssl"));
    quint64 seed = 0x9E3779B97F4A7C15ull;
    if (!bench::makeDataFile(plain, bytes, true, seed)) {
        std::fprintf(stderr, "cannot write the test file\n");
        return 1;
    }

    const QByteArray key = cipher::ansiBytes(QStringLiteral("benchmark key of the cipher"));
    const long rssBefore = bench::peakRssKb();
    bench::Paired encipher(QStringLiteral("EncryptFile"), QStringLiteral("openssl enc -e + sync -d"), bytes / 1e6);
    bench::Paired decipher(QStringLiteral("DecryptFile"), QStringLiteral("openssl enc -d + sync -d"), bytes / 1e6);
    auto timed = [](const std::function<bool()>& f, const QString& what) {
        QElapsedTimer t;
        t.start();
        const bool ok = f();
        const double s = t.nsecsElapsed() / 1e9;
        return bench::check(ok, what + QStringLiteral(" failed")) ? s : -1.0;
    };
    for (int r = 0; r < rounds && !bench::failing(); ++r) {
        for (const QString& f : {enc, back, peerEnc, peerBack})
            QFile::remove(f);
        encipher.run(
            r,
            [&] {
                return timed([&] { return cipher::encypher().EncryptFile(plain, enc, true, key); },
                             QStringLiteral("EncryptFile"));
            },
            [&] { return bench::timedShell(opensslEnc(false, plain, peerEnc)); });
        bench::check(QFile(enc).size() == cipher::encypher::bufferLength(bytes),
                     QStringLiteral("EncryptFile wrote %1 bytes, not %2")
                         .arg(QFile(enc).size())
                         .arg(cipher::encypher::bufferLength(bytes)));
        decipher.run(
            r,
            [&] {
                return timed([&] { return cipher::encypher().DecryptFile(enc, back, true, key); },
                             QStringLiteral("DecryptFile"));
            },
            [&] { return bench::timedShell(opensslEnc(true, peerEnc, peerBack)); });
        for (const QString& f : {back, peerBack})
            bench::check(bench::fileDifference(f, plain).isEmpty(),
                         QStringLiteral("%1 is not the test file: %2").arg(f, bench::fileDifference(f, plain)));
    }
    const long rssAfter = bench::peakRssKb();
    std::printf("\nfile: %lld bytes in %s\n", static_cast<long long>(bytes), qPrintable(dir.path()));
    encipher.print();
    decipher.print();
    std::printf("peak resident memory: %.1f MB (before the cipher calls %.1f MB)\n", rssAfter / 1024.0,
                rssBefore / 1024.0);
    return bench::finish();
}
