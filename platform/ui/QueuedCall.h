#pragma once
// A function run later on the thread of a Qt object, through that object's event queue, as
// QMetaObject::invokeMethod(context, fn, type) runs it; skipped when the object is destroyed
// first. Threads hand work to the GUI thread with it.
//
// Qt passes the call to the receiving thread under a lock inside its own library, which the
// thread sanitizer does not see. In that build the call marks the hand-over itself: what the
// posting thread did before posting is ordered before the call, and before the end of the
// call's captures, as it is in fact. What the posting thread does after posting stays unordered,
// so a race with the call is still reported.
#include <type_traits>
#include <utility>

#include <QMetaObject>
#include <QObject>
#include <QThread>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAMREL_QUEUED_CALL_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(TAMREL_QUEUED_CALL_TSAN)
#define TAMREL_QUEUED_CALL_TSAN 1
#endif

#ifdef TAMREL_QUEUED_CALL_TSAN
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace platform {

// The function with its hand-over marks. Qt moves it into the call it queues; each copy marks
// its own address once its captures are written, and whichever thread runs or destroys the
// function takes that mark first.
template <class F>
class QueuedCall {
 public:
  explicit QueuedCall(F fn) : m_fn(std::move(fn)) { Release(); }
  QueuedCall(QueuedCall&& other) noexcept(std::is_nothrow_move_constructible_v<F>) : m_fn(std::move(other.m_fn)) {
    Release();
  }
  QueuedCall(const QueuedCall& other) : m_fn(other.m_fn) { Release(); }
  QueuedCall& operator=(const QueuedCall&) = delete;
  QueuedCall& operator=(QueuedCall&&) = delete;
  ~QueuedCall() { Acquire(); }

  // The thread that ran the call marks its end too: Qt may destroy the call afterwards on the
  // posting thread, when that thread drops its reference last.
  void operator()() {
    Acquire();
    m_fn();
    Release();
  }

 private:
  void Release() {
#ifdef TAMREL_QUEUED_CALL_TSAN
    __tsan_release(this);
#endif
  }
  void Acquire() {
#ifdef TAMREL_QUEUED_CALL_TSAN
    __tsan_acquire(this);
#endif
  }

  F m_fn;
};

// Queues fn for the thread of context (Qt::QueuedConnection), or runs it at once when called on
// that thread with Qt::AutoConnection. False when Qt refuses the call (no context).
//
// A call made at once runs here, not inside Qt's invokeMethod: the thread sanitizer's
// suppressions leave out what runs inside that function (where Qt makes a queued call's event).
template <class F>
bool PostCall(QObject* context, F&& fn, Qt::ConnectionType type = Qt::QueuedConnection) {
  if (context && type == Qt::AutoConnection && context->thread() == QThread::currentThread()) {
    std::forward<F>(fn)();
    return true;
  }
  return QMetaObject::invokeMethod(context, QueuedCall<std::decay_t<F>>(std::forward<F>(fn)), type);
}

}  // namespace platform
