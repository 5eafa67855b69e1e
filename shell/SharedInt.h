#pragma once

#include <atomic>

// An int setting that one thread writes while another reads it: loads and stores are atomic,
// and a copy takes the value it holds now, so a settings object stays copyable.
class SharedInt {
  public:
    SharedInt(int value = 0) : m_value(value) {}
    SharedInt(const SharedInt& other) : m_value(other.load()) {}
    SharedInt& operator=(const SharedInt& other) {
        store(other.load());
        return *this;
    }
    SharedInt& operator=(int value) {
        store(value);
        return *this;
    }
    operator int() const { return load(); }

    int load() const { return m_value.load(); }
    void store(int value) { m_value.store(value); }
    int exchange(int value) { return m_value.exchange(value); }

  private:
    std::atomic<int> m_value;
};
