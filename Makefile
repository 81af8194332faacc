# Two commands do all set-up: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup ui build run test test-core test-ui test-e2e test-window bench clean

setup:
	bash scripts/setup

ui: setup
	cd ui && npm run build

build: ui
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	bash scripts/run "$(BUILD)/tavrel"

test: build
	bash scripts/test-all "$(BUILD)"

bench: build
	$(BUILD)/tavrel_bench

clean:
	rm -rf $(BUILD) ui/dist
