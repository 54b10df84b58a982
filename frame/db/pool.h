// A fixed-size pool of connections to one database, shared by the server's worker threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame/db/connection.h"

class DbPool {
 public:
  // Connections are opened on first demand, at most `size` at a time.
  DbPool(std::string spec, int size, OpenMode mode = OpenMode::ReadWrite);
  ~DbPool();  // every lease must have been given back
  DbPool(const DbPool&) = delete;
  DbPool& operator=(const DbPool&) = delete;

  // Gives the connection back on destruction; one left in a transaction is rolled back, one
  // that cannot be rolled back is closed and replaced later.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& o) noexcept : pool_(o.pool_), conn_(std::move(o.conn_)) { o.pool_ = nullptr; }
    Lease& operator=(Lease&& o) noexcept;
    ~Lease() { release(); }
    DbConnection& operator*() const { return *conn_; }
    DbConnection* operator->() const { return conn_.get(); }
    DbConnection* get() const { return conn_.get(); }
    explicit operator bool() const { return conn_ != nullptr; }
    void release();  // gives the connection back now

   private:
    friend class DbPool;
    Lease(DbPool* p, std::unique_ptr<DbConnection> c) : pool_(p), conn_(std::move(c)) {}
    DbPool* pool_ = nullptr;
    std::unique_ptr<DbConnection> conn_;
  };

  // Waits for a free connection; throws EDbError when none is free within `timeout` or when
  // one cannot be opened.
  Lease acquire(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  const std::string& spec() const { return spec_; }
  int size() const { return size_; }
  int idle() const;  // open connections waiting in the pool

 private:
  void giveBack(std::unique_ptr<DbConnection> c);

  std::string spec_;
  int size_;
  OpenMode mode_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<DbConnection>> idle_;
  int leased_ = 0;  // connections out, plus ones being opened
};
