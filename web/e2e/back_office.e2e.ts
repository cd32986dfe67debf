// The back-office screens on the simulated back end: the programming calendar,
// the outputs editor and the settings views, with the page's clock at 10:02.
import { expect, test, type Page } from '@playwright/test';
import { buildSync } from 'esbuild';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { choose, dropDown } from './drop_down';

const fakeEngine = buildSync({
  entryPoints: [fileURLToPath(new URL('./fake_engine_entry.ts', import.meta.url))],
  bundle: true,
  write: false,
  format: 'iife',
  platform: 'browser'
}).outputFiles[0].text;

test.use({ timezoneId: 'UTC' });

type Fake = { calls: { name: string; args: Record<string, unknown> }[] };
const callsOf = (page: Page, name: string) => page.evaluate((n) => (window as unknown as { __fake: Fake }).__fake.calls.filter((c) => c.name === n).map((c) => c.args), name);

// `fixed` answers commands with a set value (the device list, saved scripts).
async function openStudio(page: Page, backOffice: Record<string, unknown> = {}, fixed: Record<string, unknown> = {}) {
  await page.clock.setFixedTime(new Date(Date.UTC(2026, 2, 10, 10, 2)));
  await page.addInitScript((c) => ((window as unknown as { __VELKO_FAKE_CONFIG__: unknown }).__VELKO_FAKE_CONFIG__ = c), { backOffice, fixed });
  await page.addInitScript({ content: fakeEngine });
  await page.goto('/');
  await expect(page.getByTestId('studio')).toBeVisible();
}

// Clicks a day row at a minute of the day, scrolling the timeline so the point shows.
async function clickRowAt(page: Page, day: string, minute: number, ppm = 2) {
  const x = minute * ppm;
  await page.getByTestId('timeline').evaluate((el, left) => (el.scrollLeft = Math.max(0, left - 200)), x);
  const box = (await page.getByTestId(`track-${day}`).boundingBox())!;
  await page.mouse.click(box.x + x, box.y + box.height / 2);
}

test.describe('programming calendar', () => {
  test('a click on today at 09:00 opens quick add at 10:10, and Add stores a "blk-" block', async ({ page }) => {
    await openStudio(page);
    await page.getByRole('button', { name: 'Programming' }).click();
    await expect(page.getByTestId('row-2026-03-10')).toBeVisible();
    await clickRowAt(page, '2026-03-10', 9 * 60);
    await expect(page.getByTestId('quick-add-start')).toHaveValue('10:10');
    await page.getByTestId('quick-add-label').fill('Morning Jingle');
    await page.getByRole('button', { name: 'Add Block' }).last().click();
    await expect(page.getByTestId('quick-add')).toBeHidden();
    const [added] = await callsOf(page, 'add_schedule_block');
    expect(added.block).toMatchObject({ date: '2026-03-10', startMinute: 610, durationMinutes: 30, label: 'Morning Jingle', blockType: 'file', locked: false });
    expect((added.block as { id: string }).id).toMatch(/^blk-\d+$/);
    await expect(page.getByTestId('block')).toHaveCount(1);
  });

  test('dragging a block one row down and 30 px right moves it a day later and 15 minutes on', async ({ page }) => {
    const block = { id: 'blk-1', date: '2026-03-12', label: 'News', blockType: 'live', startMinute: 720, durationMinutes: 60, locked: false };
    await openStudio(page, { blocks: [block] });
    await page.getByRole('button', { name: 'Programming' }).click();
    const el = page.locator('[data-block-id="blk-1"]');
    await page.getByTestId('timeline').evaluate((t) => (t.scrollLeft = 1300));
    await expect(el).toBeVisible();
    const box = (await el.boundingBox())!;
    const [x, y] = [box.x + 20, box.y + box.height / 2];
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 15, y + 26);
    await page.mouse.move(x + 30, y + 52);
    await page.mouse.up();
    await expect.poll(() => callsOf(page, 'update_schedule_block')).toHaveLength(1);
    const [update] = await callsOf(page, 'update_schedule_block');
    expect(update.block).toMatchObject({ id: 'blk-1', date: '2026-03-13', startMinute: 735, durationMinutes: 60 });
  });

  test('the details dialog sends each choice at once; Escape in an open menu closes only the menu', async ({ page }) => {
    const block = { id: 'blk-3', date: '2026-03-12', label: 'Drive', blockType: 'playlist', startMinute: 720, durationMinutes: 60, locked: false };
    await openStudio(
      page,
      { blocks: [block] },
      {
        list_automation_scripts: [
          { id: 'scr-1', name: 'Rush Hour' },
          { id: 'scr-2', name: 'Night Owl' }
        ]
      }
    );
    await page.getByRole('button', { name: 'Programming' }).click();
    await page.getByTestId('timeline').evaluate((t) => (t.scrollLeft = 1300));
    await page.locator('[data-block-id="blk-3"]').click();
    await page.getByRole('button', { name: 'Config' }).click();
    const details = page.getByTestId('block-details');
    const lastSent = async () => ((await callsOf(page, 'update_schedule_block')).at(-1)?.block ?? null) as Record<string, unknown> | null;

    await details.getByRole('checkbox', { name: 'Recurring' }).check();
    // Worked from the keyboard: the arrows walk the menu and never reach the calendar's month keys.
    const frequency = dropDown(details, 'Frequency');
    await expect(frequency).toHaveText(/Weekly/);
    await frequency.focus();
    await page.keyboard.press('ArrowDown');
    await expect(details.getByRole('option', { name: 'Weekly' })).toBeFocused();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await expect(frequency).toHaveText(/Monthly/);
    await expect(frequency).toBeFocused();
    await page.keyboard.press('ArrowRight');
    await expect(page.getByTestId('row-2026-03-12')).toBeVisible();
    // No "Until" given: the recurrence goes without one.
    await expect.poll(lastSent).toMatchObject({ id: 'blk-3', recurring: { frequency: 'monthly' } });
    expect((await lastSent())!.recurring).toEqual({ frequency: 'monthly' });

    await details.getByRole('checkbox', { name: 'Trigger' }).check();
    await expect(dropDown(details, 'Script')).toHaveCount(0);
    await dropDown(details, 'Action').click();
    await page.keyboard.press('Escape');
    await expect(details.getByRole('listbox')).toBeHidden();
    await expect(details).toBeVisible();
    await choose(details, 'Action', 'Run Script');
    await expect(dropDown(details, 'Script')).toHaveText(/— select —/);
    await dropDown(details, 'Script').click();
    await expect(details.getByRole('listbox', { name: 'Script' }).getByRole('option')).toHaveText([/— select —/, /Rush Hour/, /Night Owl/]);
    await details.getByRole('option', { name: 'Night Owl' }).click();
    await expect.poll(lastSent).toMatchObject({ trigger: { triggerType: 'runScript', scriptId: 'scr-2' } });

    await choose(details, 'Fire when', 'Queue is empty');
    await expect.poll(lastSent).toMatchObject({ condition: { conditionType: 'queueEmpty' }, trigger: { triggerType: 'runScript', scriptId: 'scr-2' } });
  });

  test("a program made in the editor is offered by quick add's show picker, which takes its host, colour and length", async ({ page }) => {
    await openStudio(page);
    await page.getByRole('button', { name: 'Programming' }).click();
    await page.getByTitle('Create a new station program').click();
    const editor = page.getByTestId('program-dialog');
    await editor.getByTestId('program-title').fill('Match Day');
    await editor.getByPlaceholder('e.g. Alex & Maya').fill('Sam');
    await expect(dropDown(editor, 'Category / Genre')).toHaveText(/Music/);
    await choose(editor, 'Category / Genre', 'Sports');
    await editor.getByRole('spinbutton').fill('90');
    await editor.getByRole('button', { name: 'Create Program' }).click();
    await expect(editor).toBeHidden();
    const [{ program }] = (await callsOf(page, 'save_program')) as { program: Record<string, unknown> }[];
    expect(program).toMatchObject({ title: 'Match Day', host_name: 'Sam', category: 'Sports', default_duration_mins: 90, color: '#f97316' });

    await clickRowAt(page, '2026-03-11', 9 * 60);
    const quick = page.getByTestId('quick-add');
    await quick.getByRole('button', { name: 'Live', exact: true }).click();
    const show = dropDown(quick, 'Station Program / Show');
    await expect(show).toHaveText(/Match Day \(Host: Sam\)/);
    await expect(page.getByTestId('quick-add-label')).toHaveValue('Match Day');
    await choose(quick, 'Station Program / Show', 'Custom / Ad-hoc Broadcast');
    await expect(page.getByTestId('quick-add-label')).toHaveValue('Live Broadcast');
    await expect(quick.getByText('Session Label')).toBeVisible();
    await choose(quick, 'Station Program / Show', 'Match Day');
    await expect(quick.getByText('Broadcast Title / Episode')).toBeVisible();
    await quick.getByRole('button', { name: 'Add Block' }).click();
    await expect(quick).toBeHidden();
    const [added] = await callsOf(page, 'add_schedule_block');
    expect(added.block).toMatchObject({ blockType: 'live', label: 'Match Day', programId: program.id, artist: 'Sam', color: '#f97316', durationMinutes: 90, startMinute: 540 });
  });

  // Each delete waits for a yes in the confirmation: Cancel sends nothing.
  const deletions = [
    {
      what: 'block',
      seed: { blocks: [{ id: 'blk-2', date: '2026-03-12', label: 'Talk', blockType: 'file', startMinute: 720, durationMinutes: 30, locked: false }] },
      ask: async (page: Page) => {
        await page.getByTestId('timeline').evaluate((t) => (t.scrollLeft = 1300));
        await page.locator('[data-block-id="blk-2"]').click();
        await page.getByTitle('Delete block').click();
      },
      question: 'Delete the block "Talk"',
      yes: 'Delete Block',
      command: 'delete_schedule_block',
      sent: { id: 'blk-2' },
      gone: (page: Page) => page.locator('[data-block-id="blk-2"]')
    },
    {
      what: 'program',
      seed: { programs: [{ id: 'prog-1', title: 'Morning Rush', slug: 'morning-rush', host_name: 'Alex', category: 'Music', color: '#3b82f6', default_duration_mins: 60, auto_record: false }] },
      ask: (page: Page) => page.getByRole('button', { name: 'Delete program Morning Rush' }).click(),
      question: 'Delete the program "Morning Rush"',
      yes: 'Delete Program',
      command: 'delete_program',
      sent: { id: 'prog-1' },
      gone: (page: Page) => page.getByRole('button', { name: 'Delete program Morning Rush' })
    }
  ];
  for (const d of deletions) {
    test(`deleting a ${d.what} asks first`, async ({ page }) => {
      await openStudio(page, d.seed);
      await page.getByRole('button', { name: 'Programming' }).click();
      await d.ask(page);
      await expect(page.getByTestId('confirm-dialog')).toContainText(d.question);
      await page.getByTestId('confirm-dialog').getByRole('button', { name: 'Cancel' }).click();
      await expect(page.getByTestId('confirm-dialog')).toBeHidden();
      expect(await callsOf(page, d.command)).toEqual([]);
      await expect(d.gone(page)).toHaveCount(1);
      await d.ask(page);
      await page.getByTestId('confirm-dialog').getByRole('button', { name: d.yes }).click();
      await expect.poll(() => callsOf(page, d.command)).toEqual([d.sent]);
      await expect(d.gone(page)).toHaveCount(0);
    });
  }
});

test.describe('outputs editor', () => {
  const openOutputs = async (page: Page) => {
    await page.getByRole('button', { name: 'Studio Settings' }).click();
    await expect(page.getByTestId('outputs-panel')).toBeVisible();
  };

  test('a new Icecast output with an empty host is not saved and shows why', async ({ page }) => {
    await openStudio(page);
    await openOutputs(page);
    await page.getByRole('button', { name: 'Add Output' }).click();
    await page.getByTestId('add-output-confirm').click();
    await expect(page.getByTestId('output-editor')).toBeVisible();
    await page.getByRole('button', { name: 'Save Changes' }).click();
    await expect(page.getByTestId('editor-error')).toContainText('Host address is required (e.g. stream.example.com).');
    expect(await callsOf(page, 'configure_broadcast')).toEqual([]);
    // Filling the host in mends it: the text goes without another save.
    await page.getByTestId('output-host').fill('radio.local');
    await expect(page.getByTestId('editor-error')).toHaveCount(0);
    // The next save checks the rest.
    await page.getByRole('button', { name: 'Save Changes' }).click();
    await expect(page.getByTestId('editor-error')).toContainText('A valid port between 1 and 65535 is required (e.g. 8000).');
  });

  test('an endpoint another enabled output uses is refused; a good edit is saved', async ({ page }) => {
    const ice = { output_type: 'icecast', enabled: true, host: 'radio.local', port: 8000, codec: 'mp3', codec_bitrate_kbps: 128 };
    await openStudio(page, {
      outputs: [
        { ...ice, id: 'o1', label: 'Main', mount: '/live.mp3' },
        { ...ice, id: 'o2', label: 'Backup', mount: '/backup.mp3' }
      ]
    });
    await openOutputs(page);
    await expect(page.getByTestId('output-row')).toHaveCount(2);
    await page.getByTestId('output-configure').nth(1).click();
    await page.getByTestId('output-mount').fill('LIVE.mp3');
    await page.getByRole('button', { name: 'Save Changes' }).click();
    await expect(page.getByTestId('editor-error')).toContainText('Another enabled output ("Main") already uses endpoint radio.local:8000/LIVE.mp3.');
    expect(await callsOf(page, 'configure_broadcast')).toEqual([]);
    await page.getByTestId('output-mount').fill('/second.mp3');
    await page.getByRole('button', { name: 'Save Changes' }).click();
    await expect(page.getByTestId('output-editor')).toBeHidden();
    const [saved] = await callsOf(page, 'configure_broadcast');
    expect((saved.config as { outputs: { mount: string }[] }).outputs.map((o) => o.mount)).toEqual(['/live.mp3', '/second.mp3']);
  });
});

test.describe('outputs editor drop-downs', () => {
  const openOutputs = async (page: Page) => {
    await page.getByRole('button', { name: 'Studio Settings' }).click();
    await expect(page.getByTestId('outputs-panel')).toBeVisible();
  };
  const savedOutputs = async (page: Page) => ((await callsOf(page, 'configure_broadcast')).at(-1)?.config as { outputs: Record<string, unknown>[] } | undefined)?.outputs ?? null;

  test('the encoder preset re-extends the mount; the SRT mode renames the host field', async ({ page }) => {
    const ice = {
      id: 'o1',
      label: 'Main',
      output_type: 'icecast',
      enabled: false,
      host: 'radio.local',
      port: 8000,
      mount: '/live.mp3',
      codec: 'mp3',
      codec_bitrate_kbps: 128,
      content_type: 'audio/mpeg'
    };
    const srt = { id: 'o2', label: 'Link', output_type: 'srt', enabled: false, srt_mode: 'listener', srt_host: '0.0.0.0', srt_port: 9000, codec: 'mp3', codec_bitrate_kbps: 128 };
    await openStudio(page, { outputs: [ice, srt] });
    await openOutputs(page);
    await page.getByTestId('output-configure').first().click();
    const editor = page.getByTestId('output-editor');
    const preset = dropDown(editor, 'Encoder Preset');
    await expect(preset).toHaveText(/MP3 128 kbps/);
    await preset.click();
    await expect(editor.getByRole('listbox', { name: 'Encoder Preset' }).getByRole('option')).toHaveText([/MP3 96 kbps/, /MP3 128 kbps/, /Opus 64 kbps/, /Opus 96 kbps/]);
    await editor.getByRole('option', { name: 'Opus 64 kbps' }).click();
    await expect(editor.getByTestId('output-mount')).toHaveValue('/live.opus');
    await editor.getByRole('button', { name: 'Save Changes' }).click();
    await expect(editor).toBeHidden();
    expect((await savedOutputs(page))![0]).toMatchObject({ codec: 'opus', codec_bitrate_kbps: 64, stream_bitrate_kbps: 64, content_type: 'audio/ogg', mount: '/live.opus' });

    await page.getByTestId('output-configure').nth(1).click();
    await expect(editor.getByText('Bind Address')).toBeVisible();
    await expect(editor.getByText('VLC connects as client')).toBeVisible();
    await choose(editor, 'Connection Mode', /^Caller/);
    await expect(editor.getByText('Remote Host')).toBeVisible();
    await expect(editor.getByText('Remote receiver')).toBeVisible();
    await editor.getByRole('button', { name: 'Save Changes' }).click();
    await expect(editor).toBeHidden();
    expect((await savedOutputs(page))![1]).toMatchObject({ id: 'o2', srt_mode: 'caller' });
  });

  test('a local output\'s row drop-down saves its device at once; "System Default" saves none', async ({ page }) => {
    const devices = [
      { id: 'd1', name: 'Speakers', kind: 'output', is_default: true },
      { id: 'd2', name: 'USB DAC', kind: 'output' }
    ];
    await openStudio(page, { outputs: [{ id: 'o1', label: 'Monitor Line', output_type: 'local_device', enabled: false, device_name: null }] }, { list_audio_devices: devices });
    await openOutputs(page);
    const row = page.getByTestId('output-row');
    const device = dropDown(row, 'Output device of Monitor Line');
    await expect(device).toHaveText(/System Default/);
    await device.click();
    await expect(row.getByRole('option')).toHaveText([/System Default/, /Speakers \(default\)/, /USB DAC/]);
    await row.getByRole('option', { name: 'USB DAC' }).click();
    await expect.poll(() => savedOutputs(page)).toMatchObject([{ id: 'o1', device_name: 'USB DAC' }]);
    await choose(row, 'Output device of Monitor Line', 'System Default');
    await expect.poll(async () => (await savedOutputs(page))![0].device_name).toBeNull();
    expect(await callsOf(page, 'configure_broadcast')).toHaveLength(2);
  });
});

test.describe('settings', () => {
  test('the settings header shows the engine link as it is: offline until the link is made', async ({ page }) => {
    await page.addInitScript({ content: fakeEngine });
    // The engine refuses its first link; the retry finds it.
    await page.addInitScript(() => {
      const fake = (window as unknown as { __fake: { invoke(n: string, a: object): Promise<unknown> } }).__fake;
      const invoke = fake.invoke.bind(fake);
      const w = window as unknown as { __engineDown: boolean };
      w.__engineDown = true;
      fake.invoke = (n, a) => (n === 'list_audio_devices' && w.__engineDown ? Promise.reject('No output device') : invoke(n, a));
    });
    await page.goto('/');
    await expect(page.getByTestId('init-error-text')).toContainText('No output device');
    await page.getByRole('button', { name: 'Studio Settings' }).click();
    await expect(page.getByTestId('engine-state')).toHaveText('Engine Offline');
    await page.evaluate(() => ((window as unknown as { __engineDown: boolean }).__engineDown = false));
    await page.getByRole('button', { name: 'Broadcast', exact: true }).click();
    await page.getByRole('button', { name: /Retry Initialization/ }).click();
    await expect(page.getByTestId('studio')).toBeVisible();
    await page.getByRole('button', { name: 'Studio Settings' }).click();
    await expect(page.getByTestId('engine-state')).toHaveText('Engine Online');
  });

  test('a burst of transition edits is saved once, with the last value', async ({ page }) => {
    await openStudio(page);
    await page.getByRole('button', { name: 'Studio Settings' }).click();
    await page.getByRole('button', { name: /^Crossfade/ }).click();
    for (const label of ['1.0s', '2.5s', '4.0s', '6.0s']) await page.getByRole('button', { name: label, exact: true }).click();
    await expect(page.getByTestId('preset-badge')).toHaveText('Custom Tuning');
    await expect.poll(() => callsOf(page, 'save_settings')).toHaveLength(1);
    const [save] = await callsOf(page, 'save_settings');
    expect(save.s).toMatchObject({ crossfadeDurationMs: 6000, crossfadeDurationToAms: 6000, crossfadeDurationToBms: 6000, crossfadePreset: 'custom' });
  });

  test('the MIDI view is reachable and sends mappings in the command form', async ({ page }) => {
    await openStudio(page);
    await page.getByRole('button', { name: 'Studio Settings' }).click();
    await page.getByRole('button', { name: /^MIDI Control/ }).click();
    const panel = page.getByTestId('midi-panel');
    await panel.getByRole('button', { name: 'Add Mapping' }).click();
    await expect.poll(() => callsOf(page, 'add_midi_mapping')).toEqual([{ source: { channel: 1, msg_type: 'cc', number: 0 }, target: { type: 'master_volume' } }]);
    await expect(page.getByRole('cell', { name: 'Master Volume' })).toBeVisible();
    // A target with a parameter shows its field.
    await choose(panel, 'Type', 'Note');
    await expect(panel.getByPlaceholder('A or B')).toHaveCount(0);
    await choose(panel, 'Target', 'Deck Volume');
    await panel.getByPlaceholder('A or B').fill('B');
    await panel.getByRole('button', { name: 'Add Mapping' }).click();
    await expect.poll(async () => (await callsOf(page, 'add_midi_mapping')).at(1)).toMatchObject({ source: { channel: 1, msg_type: 'note', number: 0 }, target: { type: 'deck_volume' } });
  });

  test('recording choices are saved as numbers; WAV disables the bit rate but keeps it', async ({ page }) => {
    await openStudio(page);
    await page.getByRole('button', { name: 'Studio Settings' }).click();
    await page.getByRole('button', { name: /^Recording & Logger/ }).click();
    const view = page.getByTestId('recording-view');
    await choose(view, 'Encoding Bitrate', /^320 kbps/);
    await choose(view, 'Statutory Retention Period', /^90 Days/);
    await choose(view, 'Master Audio Format', /^WAV/);
    await expect(dropDown(view, 'Encoding Bitrate')).toBeDisabled();
    await expect(dropDown(view, 'Encoding Bitrate')).toHaveText(/320 kbps/);
    await expect(view.getByText('WAV utilizes uncompressed 16-bit PCM (1,536 kbps).')).toBeVisible();
    await expect.poll(async () => (await callsOf(page, 'save_settings')).at(-1)?.s).toMatchObject({ programRecordingFormat: 'wav', programRecordingBitrate: 320, complianceLoggerRetentionDays: 90 });
  });

  test("the automation log's trigger and status drop-downs filter the loaded list", async ({ page }) => {
    const automation = [
      { id: 1, rule_id: 'r1', fired_at: '2026-03-10T08:00:00Z', trigger_type: 'schedule', action_type: 'play_playlist', result: 'Morning', success: true },
      { id: 2, rule_id: 'r2', fired_at: '2026-03-10T09:00:00Z', trigger_type: 'schedule', action_type: 'run_script', result: 'Script error', success: false },
      { id: 3, rule_id: 'r3', fired_at: '2026-03-10T09:30:00Z', trigger_type: 'fallback', action_type: 'switch_source', result: 'Backup', success: false }
    ];
    await openStudio(page, { automation });
    await page.getByRole('button', { name: 'Studio Settings' }).click();
    await page.getByRole('button', { name: /^Automation Logs/ }).click();
    const panel = page.getByTestId('automation-panel');
    const rows = panel.locator('tbody tr');
    await expect(rows).toHaveCount(3);
    await choose(panel, 'Status', 'Failed Only');
    await expect(rows).toHaveCount(2);
    await choose(panel, 'Trigger', 'Scheduled Switch');
    await expect(rows).toHaveCount(1);
    await expect(rows).toContainText('Script error');
    const loads = (await callsOf(page, 'get_automation_log')).length;
    await panel.getByRole('button', { name: 'Reset Filters' }).click();
    await expect(rows).toHaveCount(3);
    await expect(dropDown(panel, 'Trigger')).toHaveText(/All Triggers/);
    await expect(dropDown(panel, 'Status')).toHaveText(/All Statuses/);
    expect((await callsOf(page, 'get_automation_log')).length).toBe(loads);
  });

  test('"Set Output" sends the id of the device chosen by name, and nothing before a choice', async ({ page }) => {
    const devices = [
      { id: 'out-1', name: 'Studio Monitors', kind: 'Output' },
      { id: 'out-2', name: 'Cue Headphones', kind: 'Output' },
      { id: 'in-1', name: 'Desk Mic', kind: 'Input' }
    ];
    await openStudio(page, {}, { list_audio_devices: devices });
    await page.getByRole('button', { name: 'Studio Settings' }).click();
    await page.getByRole('button', { name: /^Audio Monitoring/ }).click();
    const view = page.getByTestId('monitoring-view');
    const cue = dropDown(view, 'Cue Output (PFL)');
    await expect(cue).toHaveText(/Select device/);
    await view.getByRole('button', { name: 'Set Output' }).nth(1).click();
    await cue.click();
    await expect(view.getByRole('listbox', { name: 'Cue Output (PFL)' }).getByRole('option')).toHaveText([/Studio Monitors/, /Cue Headphones/]);
    await view.getByRole('option', { name: 'Cue Headphones' }).click();
    expect(await callsOf(page, 'select_pfl_device')).toEqual([]);
    await view.getByRole('button', { name: 'Set Output' }).nth(1).click();
    await expect(view.getByText('PFL device set')).toBeVisible();
    // (The start-up routing restore then replays the newly stored device once more.)
    expect((await callsOf(page, 'select_pfl_device'))[0]).toEqual({ deviceId: 'out-2' });
    // The choice is kept in the settings, for the next start.
    await expect.poll(async () => (await callsOf(page, 'save_settings')).at(-1)?.s).toMatchObject({ pflDevice: 'out-2' });
  });
});

test.describe('playout log', () => {
  const playout = [
    { timestamp_utc: '2026-03-09T08:00:00.000Z', title: 'Early', artist: 'A', album: 'X', duration_secs: 61, deck: 'A' },
    { timestamp_utc: '2026-03-10T23:30:00.000Z', title: 'Late', artist: 'B', album: '', duration_secs: 200, deck: 'mic' }
  ];

  test('the "To" day includes its evening, and the CSV export downloads the rows of the log', async ({ page }) => {
    await openStudio(page, { playout });
    await page.getByRole('button', { name: 'Studio Settings' }).click();
    await page.getByRole('button', { name: /^Playout Log/ }).click();
    await expect(page.getByTestId('playout-row')).toHaveCount(2);
    await page.getByTestId('playout-from').fill('2026-03-10');
    await page.getByTestId('playout-to').fill('2026-03-10');
    await expect(page.getByTestId('playout-row')).toHaveCount(1);
    await expect(page.getByTestId('playout-row')).toContainText('Live Host');
    const last = (await callsOf(page, 'get_playout_log')).at(-1)!;
    expect(last).toEqual({ stationId: 'local', limit: 200, startDate: '2026-03-10T00:00:00.000Z', endDate: '2026-03-10T23:59:59.999Z' });

    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Export Compliance CSV' }).click();
    const file = await download;
    expect(file.suggestedFilename()).toBe('playout_compliance_Local_Studio_2026-03-10.csv');
    const rows = readFileSync((await file.path())!, 'utf8')
      .trim()
      .split('\n');
    expect(rows.slice(1).map((r) => r.split(',')[2])).toEqual(['Early', 'Late']);
  });
});
