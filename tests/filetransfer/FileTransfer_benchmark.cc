// Throughput of the engine's file client on loopback: a 20 MiB attachment uploaded and downloaded
// through the core's flat interface, each beside libcurl posting and fetching the same file at
// the same server, and beside a plain TCP socket copy of the file.
//
// Budget: the file client moves a file at no less than two thirds of libcurl's speed each way
// (counter "ratio" = file client time / libcurl time, at most 1.5).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Base64.h"
#include "servicecore/source/MD5.h"
#include "servicecore/source/serphone_core_interface.h"
#include "tests/filetransfer/FileTransferWorld.h"

namespace {

// Sizes the client's upload file, the stored download, libcurl's declared body length and the
// rates in report alike, so the four stay in step when it changes; the benchmark names spell out
// 20MiB and do not follow.
constexpr size_t kFileBytes = 20 * 1024 * 1024;
constexpr double kMiB = 1024.0 * 1024.0;
// Must match the 'msgType':'4' written out in curlUpload, so that both uploads describe the same
// kind of message.
constexpr int kPicture = 4;

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One world for all benchmarks, logged in as 1001 with a 20 MiB file ready.
struct Stage {
  // libcurl's global setup comes first, while the core has not yet started its threads, because it
  // is not thread-safe in every build of the library.
  Stage() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    FileTransferWorld::Setup setup;
    setup.withoutProgress = true;
    // The login is tried only if the core started. When ok stays false, the upload and download
    // benchmarks skip with an error; the socket copy needs only the file and does not look at it.
    ok = world.start(setup) && world.login("1001") == 200;
    file = world.makeFile("bench.bin", kFileBytes);
    // Keeps the path under which the server offers the content; BM_Download20MiB puts host and
    // port in front of it.
    stored = world.files->storeFile("bench", std::string(kFileBytes, 'b'));
  }
  ~Stage() { curl_global_cleanup(); }

  FileTransferWorld world;
  bool ok = false;
  std::string file;
  std::string stored;
};

// Built on the first call, which each benchmark makes before its timed loop, so the setup is not
// measured. Sharing it is required, since a process can hold only one core.
Stage& stage() {
  static Stage instance;
  return instance;
}

size_t readFile(char* buffer, size_t size, size_t count, void* file) {
  return std::fread(buffer, size, count, static_cast<std::FILE*>(file));
}

// libcurl expects the number of bytes handled, while fwrite counts items; the two agree because
// libcurl passes a size of 1.
size_t writeFile(char* buffer, size_t size, size_t count, void* file) {
  return std::fwrite(buffer, size, count, static_cast<std::FILE*>(file));
}

// Appends, since a reply may arrive in several pieces. Returning less than was offered would make
// libcurl abort the transfer.
size_t collect(char* buffer, size_t size, size_t count, void* text) {
  static_cast<std::string*>(text)->append(buffer, size * count);
  return size * count;
}

// libcurl posts the file as the engine would, with a description the server accepts.
bool curlUpload(Stage& s) {
  const std::string sig =
      MD5(std::string(FileTransferWorld::kCompanyId) + FileTransferWorld::kCompanyPwd)
          .MD5HexDigest(/*upper=*/true);
  // The fresh token names the stored file, so no iteration writes onto the upload of an earlier
  // one.
  const std::string url = "http://127.0.0.1:" + std::to_string(s.world.files->port()) +
                          "/2015-03-26/Corp/kalvendrop/Upload/Attach?sig=" + sig +
                          "&token=" + FileTransferWorld::newUuid() + "&type=1";
  const std::string kvd =
      "{ 'msgType':'4','msgSender':'1001','msgReceiver':'1002',"
      "'msgDomain':'','msgFileName':'bench.bin','appId':'a','deviceNo':'d', "
      "'deviceType':'2','msgId':'" +
      s.world.connector->tokenOf("1001") + "|1'}";
  std::FILE* in = std::fopen(s.file.c_str(), "rb");
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  // Base64 turns the quotes, braces and spaces of the description into a plain header value.
  // curl_slist_append copies the string, so the temporary may end with the statement.
  headers = curl_slist_append(headers, ("kvd_params:" + platform::Base64::encode(kvd)).c_str());
  headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
  // An empty value removes the "Expect: 100-continue" header that libcurl may add to a large POST,
  // and with it a possible wait for the server's go-ahead that would count as transfer time.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, readFile);
  curl_easy_setopt(curl, CURLOPT_READDATA, in);
  // Announces the body length, as the read callback alone does not reveal it. The cast matters:
  // the option is read as a curl_off_t from variable arguments.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(kFileBytes));
  std::string reply;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // libcurl does not copy the header list, so it can be freed only after the transfer has run.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  std::fclose(in);
  // The server must have taken the whole file, as it does the file client's.
  return result == CURLE_OK && status == 200 &&
         reply.find("\"statusCode\":\"000000\"") != std::string::npos;
}

bool curlDownload(Stage& s, const std::string& url, const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeFile);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
  const CURLcode result = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  // Closing flushes the buffered tail, and it happens inside the caller's timed span.
  std::fclose(out);
  (void)s;
  return result == CURLE_OK;
}

double best(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// Speeds and the ratio from each side's best run: a run slowed down by a busy machine moves
// neither.
void report(benchmark::State& state, const std::vector<double>& core,
            const std::vector<double>& curl) {
  const double bytes = static_cast<double>(kFileBytes) * static_cast<double>(state.iterations());
  // For example, a best run of 0.25 s gives 20 / 0.25 = 80 MiB/s.
  state.counters["client_MiBps"] = kFileBytes / kMiB / best(core);
  state.counters["curl_MiBps"] = kFileBytes / kMiB / best(curl);
  // Divides times, not speeds, so above 1 the file client is the slower side: 0.30 s against 0.20
  // s gives 1.5. The value is only reported; exceeding the budget does not fail the run.
  state.counters["ratio"] = best(core) / best(curl);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_Upload20MiB(benchmark::State& state) {
  Stage& s = stage();
  if (!s.ok) return state.SkipWithError("the stage did not start");
  std::vector<double> core, curl;
  for (auto _ : state) {
    const auto start = Clock::now();
    const unsigned int clientNo = s.world.send(s.file, kPicture);
    // A refused start yields number 0 and is caught before waiting for its end event. The span
    // closes once that event reports reason 0.
    if (clientNo == 0 || s.world.awaitUpload(clientNo).reason != 0) {
      return state.SkipWithError("the file client's upload failed");
    }
    core.push_back(seconds(Clock::now() - start));
    // Only the file client's time becomes the benchmark's own time; libcurl's goes into the
    // counters alone. Running both in each iteration exposes them to similar machine load.
    state.SetIterationTime(core.back());
    const auto curlStart = Clock::now();
    if (!curlUpload(s)) return state.SkipWithError("libcurl's upload failed");
    curl.push_back(seconds(Clock::now() - curlStart));
  }
  report(state, core, curl);
}

void BM_Download20MiB(benchmark::State& state) {
  Stage& s = stage();
  if (!s.ok) return state.SkipWithError("the stage did not start");
  // Both sides fetch this same full URL, so they use the same face of the server.
  const std::string url = "http://127.0.0.1:" + std::to_string(s.world.files->lvsPort()) + s.stored;
  std::vector<double> core, curl;
  for (auto _ : state) {
    const auto curlStart = Clock::now();
    if (!curlDownload(s, url, s.world.folder.file("curl-down.bin"))) {
      return state.SkipWithError("libcurl's download failed");
    }
    curl.push_back(seconds(Clock::now() - curlStart));
    const auto start = Clock::now();
    const unsigned int clientNo =
        s.world.download(url, s.world.folder.file("core-down.bin"), kPicture);
    if (clientNo == 0 || s.world.awaitDownload(clientNo).reason != 0) {
      return state.SkipWithError("the file client's download failed");
    }
    core.push_back(seconds(Clock::now() - start));
    state.SetIterationTime(core.back());
  }
  report(state, core, curl);
}

// The floor: the file read, sent over a loopback TCP connection and written again.
void BM_SocketCopy20MiB(benchmark::State& state) {
  Stage& s = stage();
  const std::string target = s.world.folder.file("socket-copy.bin");
  for (auto _ : state) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    // The port was left at 0, so bind picks a free one; getsockname writes it back into address,
    // where connect reads it.
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    // The socket already listens, so the sender can connect before accept is reached. The captured
    // locals stay valid because the thread is joined within the same iteration.
    std::thread receiver([&] {
      const int connection = ::accept(listener, nullptr, nullptr);
      std::FILE* out = std::fopen(target.c_str(), "wb");
      std::vector<char> buffer(64 * 1024);
      for (ssize_t n; (n = ::recv(connection, buffer.data(), buffer.size(), 0)) > 0;) {
        std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out);
      }
      std::fclose(out);
      ::close(connection);
    });
    const int sender = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::FILE* in = std::fopen(s.file.c_str(), "rb");
    std::vector<char> buffer(64 * 1024);
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) {
      // send may take only part of a block: if 40000 of 65536 bytes go out, the next call sends
      // the remaining 25536.
      for (size_t at = 0; at < n;) {
        const ssize_t sent = ::send(sender, buffer.data() + at, n - at, 0);
        if (sent <= 0) break;
        at += static_cast<size_t>(sent);
      }
    }
    std::fclose(in);
    ::close(sender);
    // Must follow the closing of the sender, which makes recv return 0 and ends the receiver's
    // loop; the other way round, join would wait forever.
    receiver.join();
    ::close(listener);
  }
  const double bytes = static_cast<double>(kFileBytes) * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// Manual time relies on SetIterationTime being called in every iteration. The fixed count gives
// best nine samples from each side.
BENCHMARK(BM_Upload20MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_Download20MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_SocketCopy20MiB)->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace
