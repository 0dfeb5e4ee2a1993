// Worker threads of the I/O component: the asynchronous head of loads and saves, the queue of
// workers that run one at a time, and the hand-over of notices to the GUI thread.
#include <QtCore/QCoreApplication>
#include <QtCore/QObject>

#include "iesrc/io/roradirio.h"

namespace {

// How often a waiting WaitThreads(true) sets Aborting again, for work that cleared it.
constexpr auto kAbortRepeat = std::chrono::milliseconds(10);

}  // namespace

// The type is registered with Qt on the first call only; every later call returns that same value.
QEvent::Type TIENoticeEvent::NoticeType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// ---------------------------------------------------------------------------------------------
// The workers

void TIEIOThread::CreateForFileProc(TRoradIrIO& owner, TFileProc method, const std::string& fileName) {
  // Each factory sets the fields used by the matching case in Execute; here kind 0 calls fileProc_
  // with fileName_.
  std::unique_ptr<TIEIOThread> worker(new TIEIOThread(owner, 0));
  worker->fileProc_ = std::move(method);
  worker->fileName_ = fileName;
  // The thread starts at once, but Execute waits until this worker's ticket is served; the caller
  // returns straight away.
  owner.QueueWorker(std::move(worker));
}

void TIEIOThread::CreateForStreamProc(TRoradIrIO& owner, TStreamProc method, TStream* stream) {
  std::unique_ptr<TIEIOThread> worker(new TIEIOThread(owner, 1));
  worker->streamProc_ = std::move(method);
  // Only the pointer is kept, so the caller must keep the stream alive until the worker has run.
  worker->stream_ = stream;
  owner.QueueWorker(std::move(worker));
}

void TIEIOThread::CreateForFileFunc(TRoradIrIO& owner, TFileFunc method, const std::string& fileName) {
  std::unique_ptr<TIEIOThread> worker(new TIEIOThread(owner, 2));
  worker->fileFunc_ = std::move(method);
  worker->fileName_ = fileName;
  owner.QueueWorker(std::move(worker));
}

void TIEIOThread::CreateForStreamFunc(TRoradIrIO& owner, TStreamFunc method, TStream* stream) {
  std::unique_ptr<TIEIOThread> worker(new TIEIOThread(owner, 4));
  worker->streamFunc_ = std::move(method);
  worker->stream_ = stream;
  owner.QueueWorker(std::move(worker));
}

void TIEIOThread::CreateForFileIntProc(TRoradIrIO& owner, TFileIntProc method,
                                       const std::string& fileName, int32_t value) {
  std::unique_ptr<TIEIOThread> worker(new TIEIOThread(owner, 5));
  worker->fileIntProc_ = std::move(method);
  worker->fileName_ = fileName;
  worker->int1_ = value;
  owner.QueueWorker(std::move(worker));
}

void TIEIOThread::CreateForStreamIntProc(TRoradIrIO& owner, TStreamIntProc method, TStream* stream,
                                         int32_t value) {
  std::unique_ptr<TIEIOThread> worker(new TIEIOThread(owner, 6));
  worker->streamIntProc_ = std::move(method);
  worker->stream_ = stream;
  worker->int1_ = value;
  owner.QueueWorker(std::move(worker));
}

void TIEIOThread::CreateForIntProc(TRoradIrIO& owner, TIntProc method, int32_t value) {
  std::unique_ptr<TIEIOThread> worker(new TIEIOThread(owner, 8));
  worker->intProc_ = std::move(method);
  worker->int1_ = value;
  owner.QueueWorker(std::move(worker));
}

void TIEIOThread::CreateForMetafileProc(TRoradIrIO& owner, TMetafileProc method,
                                        const std::string& fileName, int32_t width,
                                        int32_t height, uint8_t flags) {
  std::unique_ptr<TIEIOThread> worker(new TIEIOThread(owner, 9));
  worker->metafileProc_ = std::move(method);
  worker->fileName_ = fileName;
  worker->int1_ = width;
  worker->int2_ = height;
  worker->byte_ = flags;
  owner.QueueWorker(std::move(worker));
}

void TIEIOThread::CreateForURLProc(TRoradIrIO& owner, TFileProc method, const std::string& url) {
  // Kind 10 runs like kind 0, with the address in fileName_.
  std::unique_ptr<TIEIOThread> worker(new TIEIOThread(owner, 10));
  worker->fileProc_ = std::move(method);
  worker->fileName_ = url;
  owner.QueueWorker(std::move(worker));
}

// Exceptions are caught here because nothing above a thread function could catch them, and one
// escaping a std::thread ends the program.
void TIEIOThread::Execute() {
  try {
    switch (kind_) {
      case 0: case 10: fileProc_(owner_, fileName_); break;
      case 1: streamProc_(owner_, stream_); break;
      case 2: fileFunc_(owner_, fileName_); break;
      case 3: threadProc_(this); break;
      case 4: streamFunc_(owner_, stream_); break;
      case 5: fileIntProc_(owner_, fileName_, int1_); break;
      case 6: streamIntProc_(owner_, stream_, int1_); break;
      case 7: intIntProc_(owner_, int1_, int2_); break;
      case 8: intProc_(owner_, int1_); break;
      case 9: metafileProc_(owner_, fileName_, int1_, int2_, byte_); break;
      default: break;
    }
  } catch (...) {
    // Nobody is there to catch it: the caller returned long ago.
    owner_.SetAborting(true);
  }
}

// ---------------------------------------------------------------------------------------------
// The component's side

bool TRoradIrIO::RunsQueued() const { return !ownsTarget_ && asyncMode_ && !IsInsideAsyncThreads(); }

// Workers run one at a time in ticket order, the order of their QueueWorker calls. Threads that
// finished earlier are joined first.
void TRoradIrIO::QueueWorker(std::unique_ptr<TIEIOThread> worker) {
  ReapWorkers();
  TIEIOThread* self = worker.get();
  std::lock_guard lock(threadsLock_);
  // The ticket is taken under the lock, so ticket order matches the order of threads_.
  self->ticket_ = nextTicket_++;
  // Listed before it starts; it cannot look itself up before the lock is released.
  threads_.push_back(std::move(worker));
  // The lock stays held until this function returns. The new thread blocks at its first lock until
  // then, so thread_ and threadId_ are set before it can run.
  self->thread_ = std::thread([this, self] {
    {
      std::unique_lock wait(threadsLock_);
      // The predicate re-checks after every wake, so ResumeThreads or a spurious wake only
      // releases the worker whose ticket is being served.
      threadsChanged_.wait(wait, [&] { return servingTicket_ == self->ticket_; });
    }
    self->Execute();
    std::lock_guard done(threadsLock_);
    // Raising the served ticket is what lets the next queued worker start.
    ++servingTicket_;
    for (auto it = threads_.begin(); it != threads_.end(); ++it) {
      if (it->get() != self) continue;
      // The worker moves to finishedThreads_ instead of being destroyed: a thread cannot join
      // itself, and destroying a joinable std::thread ends the program.
      finishedThreads_.push_back(std::move(*it));
      threads_.erase(it);
      break;
    }
    // Under the lock: once it is released, a waiting destructor may free the component.
    threadsChanged_.notify_all();
  });
  self->threadId_ = self->thread_.get_id();
}

// The list is swapped out under the lock and joined outside it. A finished worker still takes
// threadsLock_ on its way out, so joining while holding the lock could deadlock.
void TRoradIrIO::ReapWorkers() {
  std::vector<std::unique_ptr<TIEIOThread>> finished;
  {
    std::lock_guard lock(threadsLock_);
    finished.swap(finishedThreads_);
  }
  for (auto& worker : finished) {
    if (worker->thread_.joinable()) worker->thread_.join();
  }
}

// RunsQueued uses this to run work that starts inside a worker at once. Queued instead, that work
// would wait for a ticket that the current worker holds.
bool TRoradIrIO::IsInsideAsyncThreads() const {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard lock(threadsLock_);
  for (const auto& worker : threads_) {
    if (worker->threadId_ == self) return true;
  }
  return false;
}

// This counts queued and running workers; finished workers no longer appear in threads_.
bool TRoradIrIO::Busy() const {
  std::lock_guard lock(threadsLock_);
  return !threads_.empty();
}

void TRoradIrIO::ResumeThreads() { threadsChanged_.notify_all(); }

// The wait wakes at least every kAbortRepeat and raises Aborting again when `abort` is set. A
// worker must not call this: it stays in threads_ until its own Execute returns, so the wait would
// never end.
void TRoradIrIO::WaitThreads(bool abort) {
  {
    std::unique_lock lock(threadsLock_);
    for (;;) {
      if (abort) SetAborting(true);
      if (threads_.empty()) break;
      // The wait releases the lock, so finishing workers can take themselves out of threads_.
      threadsChanged_.wait_for(lock, kAbortRepeat);
    }
  }
  ReapWorkers();
}

// This returns at once; `call` runs later in the event loop of the thread that guiContext_ belongs
// to.
void TRoradIrIO::RunOnGuiThread(std::function<void()> call) {
  // Queued to an object of the component's own: Qt drops the call when the object goes first.
  QMetaObject::invokeMethod(guiContext_.get(), std::move(call), Qt::QueuedConnection);
}

// The argument not used by the chosen branch (stream or file name) is not passed on. The result is
// always -1, because the work has not run yet.
int32_t TRoradIrIO::QueueMember(TIEFormatId id, TStream* stream, const std::string& fileName,
                                bool save) {
  if (save && stream) {
    TIEIOThread::CreateForStreamProc(
        *this, [id](TRoradIrIO& io, TStream* s) { io.SaveMember(id, s, {}); }, stream);
  } else if (save) {
    TIEIOThread::CreateForFileProc(
        *this, [id](TRoradIrIO& io, const std::string& f) { io.SaveMember(id, nullptr, f); }, fileName);
  } else if (stream) {
    TIEIOThread::CreateForStreamFunc(
        *this, [id](TRoradIrIO& io, TStream* s) { return io.LoadMember(id, s, {}); }, stream);
  } else {
    TIEIOThread::CreateForFileFunc(
        *this, [id](TRoradIrIO& io, const std::string& f) { return io.LoadMember(id, nullptr, f); },
        fileName);
  }
  return -1;
}

void TRoradIrIO::QueueBufferLoad(const void* buffer, int64_t size, TIEFormatId formatId) {
  // The buffer is copied into a stream whose lambda capture shares ownership, so the caller may
  // free `buffer` as soon as this returns. A null buffer or a size of zero or less queues an empty
  // stream.
  auto copy = std::make_shared<TMemoryStream>();
  if (buffer && size > 0) copy->Write(buffer, size);
  copy->SetPosition(0);
  TIEIOThread::CreateForStreamIntProc(
      *this,
      [copy](TRoradIrIO& io, TStream* stream, int32_t id) { io.LoadFromStreamFormat(stream, id); },
      copy.get(), formatId);
}
