# make run   set up, build and start the launcher
# make test  set up, build and run every test
# make lint  the format check, the structure test and clang-tidy on the changed files
BUILD ?= build
SANITIZE ?= $(if $(CI),address$(comma)undefined,)
comma := ,
JOBS ?= $(shell nproc)

.PHONY: setup configure build run test test-cpp test-ui test-window ui lint clean format

setup:
	bash scripts/setup.sh

configure: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANEL_SANITIZE="$(SANITIZE)"

# The interface, built into $(BUILD)/ui-dist: the program embeds it and the
# interface's browser tests serve it.
ui: configure
	cmake --build $(BUILD) --target corvanel_ui

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/shell/corvanel

test-cpp: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

test-ui: ui
	cd ui && npm test && CORVANEL_UI_DIST="$(abspath $(BUILD))/ui-dist" npm run test:browser

test-window: build
	bash tests/window/run.sh $(BUILD)

test: ui
	bash scripts/run_tests.sh $(BUILD) $(JOBS)

# The structure test must exist: a label that selects no test fails.
lint: build
	git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror
	cd $(BUILD) && ctest -L structure --no-tests=error --output-on-failure
	JOBS=$(JOBS) bash scripts/tidy_changed.sh $(BUILD)

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
