# make run   set up, build and start the launcher
# make test  set up, build and run every test
BUILD ?= build
SANITIZE ?= $(if $(CI),address$(comma)undefined,)
comma := ,
JOBS ?= $(shell nproc)

.PHONY: setup configure build run test test-cpp test-ui test-window ui clean format

setup:
	bash scripts/setup.sh

configure: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANEL_SANITIZE="$(SANITIZE)"

ui: setup
	@if [ -f ui/package.json ]; then cd ui && npm run build; fi

build: configure ui
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -x $(BUILD)/shell/corvanel ]; then $(BUILD)/shell/corvanel; else echo "the window is not built yet"; fi

test-cpp: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

test-ui: ui
	@if [ -f ui/package.json ]; then cd ui && npm test && npm run test:browser; fi

test-window: build
	@if [ -x tests/window/run.sh ]; then bash tests/window/run.sh $(BUILD); fi

test: configure ui
	bash scripts/run_tests.sh $(BUILD) $(JOBS)

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
