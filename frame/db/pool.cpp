/*
 * Lends out connections under one mutex. An acquire reuses an idle connection or reserves a slot
 * and opens a new one, and a lease returns it through giveBack. Since leased_ also counts
 * connections still being opened, idle plus leased never exceeds size_.
 */
#include "frame/db/pool.h"

DbPool::DbPool(std::string spec, int size, OpenMode mode) : spec_(std::move(spec)), size_(size), mode_(mode) {
  if (size_ < 1) throw EDbError("A connection pool needs at least one connection");
}

DbPool::~DbPool() = default;

DbPool::Lease& DbPool::Lease::operator=(Lease&& o) noexcept {
  if (this != &o) {
    release();
    pool_ = o.pool_;
    conn_ = std::move(o.conn_);
    o.pool_ = nullptr;
  }
  return *this;
}

void DbPool::Lease::release() {
  if (pool_) pool_->giveBack(std::move(conn_));
  pool_ = nullptr;
  conn_.reset();
}

DbPool::Lease DbPool::acquire(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_);
  if (!cv_.wait_for(lock, timeout, [&] { return !idle_.empty() || leased_ < size_; }))
    throw EDbError("No database connection became free in time");
  if (!idle_.empty()) {
    auto c = std::move(idle_.back());
    idle_.pop_back();
    ++leased_;
    return Lease(this, std::move(c));
  }
  ++leased_;  // reserve the slot, open outside the lock
  lock.unlock();
  try {
    return Lease(this, DbConnection::open(spec_, mode_));
  } catch (...) {
    // Frees the reserved slot and wakes a waiter; otherwise each failed open would shrink the pool
    // for good.
    giveBack(nullptr);
    throw;
  }
}

void DbPool::giveBack(std::unique_ptr<DbConnection> c) {
  // Rolling back before taking the mutex keeps a slow rollback from blocking other threads.
  if (c && c->inTransaction()) {
    try {
      c->rollback();
    } catch (...) {
      c.reset();  // unusable; a new one is opened on demand
    }
  }
  {
    std::lock_guard lock(m_);
    --leased_;
    if (c) idle_.push_back(std::move(c));
  }
  cv_.notify_one();
}

int DbPool::idle() const {
  std::lock_guard lock(m_);
  return int(idle_.size());
}
