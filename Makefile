# Thin wrapper around CMake for the two everyday commands.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build run test clean

all: build

build:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Converts the bundled example picture into $(BUILD)/example.bas.
run: build
	./$(BUILD)/src/muralix examples/example.ans $(BUILD)/example.bas
	@echo "wrote $(BUILD)/example.bas"

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
