// Cipher throughput against OpenSSL's Blowfish-CBC, measured in one run.
//
//   cipher_bench [folder] [megabytes] [rounds]
//
// Writes a test file of the given size (default 1000 MB = 1 GB) into folder
// (default: the system's temporary folder). Each round runs
//   openssl speed -provider legacy -provider default -evp bf-cbc -bytes 16384
// then enciphers the file with encypher::EncryptFile and deciphers it again
// with encypher::DecryptFile. It prints every round and the medians (default
// 3 rounds, so a busy machine affects both sides alike), the ratio of our
// throughput to OpenSSL's and the process's peak resident memory. The output files are
// flushed to disc as the programs do it, so the figures include writing them
// (give a tmpfs folder such as /dev/shm to leave the disc out).

#include "BenchCommon.h"
#include "base/encypher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>
#include <cstdio>

namespace {

bool writeTestFile(const QString& path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    quint64 x = 0x9E3779B97F4A7C15ull;
    for (qint64 done = 0; done < bytes;) {
        auto* w = reinterpret_cast<quint64*>(chunk.data());
        for (int i = 0; i < chunk.size() / 8; ++i) {
            x ^= x << 13; x ^= x >> 7; x ^= x << 17;
            w[i] = x;
        }
        const qint64 n = qMin<qint64>(chunk.size(), bytes - done);
        if (f.write(chunk.constData(), n) != n)
            return false;
        done += n;
    }
    return f.flush();
}

} // namespace

int main(int argc, char** argv)
{
    const bench::CommandLine line(
        argc, argv,
        "Enciphers a test file with the cipher's EncryptFile and deciphers it again with\n"
        "DecryptFile, each round after OpenSSL's Blowfish-CBC figure:\n"
        "  openssl speed -provider legacy -provider default -evp bf-cbc -bytes 16384\n"
        "The output files are flushed to disc as the programs do it (give a tmpfs\n"
        "folder such as /dev/shm to leave the disc out).\n"
        "\n"
        "Prints each round's MB/s of openssl, EncryptFile and DecryptFile, then the\n"
        "medians, the ratios of ours to OpenSSL's and the peak resident memory.\n",
        {{"FOLDER", bench::Value::Text, "where the test file goes (default the temporary folder)"},
         {"MB", bench::Value::Count, "size of the test file in MB of 10^6 bytes (default 1000)"},
         {"ROUNDS", bench::Value::Count, "rounds, medians printed (default 3)"}});
    QCoreApplication app(argc, argv);
    const QString folder = line.text("FOLDER", QDir::tempPath());
    const qint64 megabytes = line.count("MB", 1000);
    const qint64 bytes = megabytes * 1000 * 1000;

    QTemporaryDir dir(folder + QStringLiteral("/cipher_bench-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(folder));
        return 1;
    }
    const QString plain = dir.filePath(QStringLiteral("plain.bin"));
    const QString enc = dir.filePath(QStringLiteral("plain.bin.dec"));
    const QString back = dir.filePath(QStringLiteral("back.bin"));
    if (!writeTestFile(plain, bytes)) {
        std::fprintf(stderr, "cannot write the test file\n");
        return 1;
    }

    const int rounds = int(qMax<qint64>(1, line.count("ROUNDS", 3)));
    const QByteArray key = cipher::ansiBytes(QStringLiteral("benchmark key of the cipher"));
    const long rssBefore = bench::peakRssKb();
    QVector<double> ossl, encRate, decRate;
    bool ok = true;
    for (int r = 0; r < rounds && ok; ++r) {
        ossl.append(bench::opensslMBps());
        QElapsedTimer t;
        t.start();
        const bool encOk = cipher::encypher().EncryptFile(plain, enc, true, key);
        encRate.append(bytes / 1e6 / (t.nsecsElapsed() / 1e9));
        t.restart();
        const bool decOk = cipher::encypher().DecryptFile(enc, back, true, key);
        decRate.append(bytes / 1e6 / (t.nsecsElapsed() / 1e9));
        ok = encOk && decOk && QFile(enc).size() == cipher::encypher::bufferLength(bytes)
             && QFile(back).size() == bytes;
        std::printf("round %d: openssl %7.1f MB/s  EncryptFile %7.1f MB/s  DecryptFile %7.1f MB/s  %s\n", r + 1,
                    ossl.last(), encRate.last(), decRate.last(), ok ? "ok" : "FAILED");
        std::fflush(stdout);
    }
    const long rssAfter = bench::peakRssKb();
    const double o = bench::median(ossl), e = bench::median(encRate), d = bench::median(decRate);
    std::printf("file: %lld bytes in %s, %d round(s), medians:\n", static_cast<long long>(bytes), qPrintable(folder),
                int(encRate.size()));
    std::printf("openssl bf-cbc (16384-byte blocks): %7.1f MB/s\n", o);
    std::printf("EncryptFile: %7.1f MB/s  ratio %.2f\n", e, o > 0 ? e / o : 0.0);
    std::printf("DecryptFile: %7.1f MB/s  ratio %.2f\n", d, o > 0 ? d / o : 0.0);
    std::printf("peak resident memory: %.1f MB (before the cipher calls %.1f MB)\n", rssAfter / 1024.0,
                rssBefore / 1024.0);
    return ok ? 0 : 1;
}
