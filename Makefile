# Thin wrapper around CMake for the two everyday commands.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build run test clean

all: build

# Everything: the converter, the test suite (needs GoogleTest).
build:
	cmake -S . -B $(BUILD) -DMURALIX_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The converter alone, so GoogleTest is not needed, then the bundled example
# picture converted into $(BUILD)/example.bas.
run:
	cmake -S . -B $(BUILD) -DMURALIX_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target muralix
	./$(BUILD)/src/muralix examples/example.ans $(BUILD)/example.bas
	@echo "wrote $(BUILD)/example.bas"

# ctest shows no output of a skipped test: its reason is printed after the run.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS); status=$$?; \
	  cmake -DLOG=$(BUILD)/Testing/Temporary/LastTest.log -P tests/skip_reasons.cmake; \
	  exit $$status

clean:
	rm -rf $(BUILD)
